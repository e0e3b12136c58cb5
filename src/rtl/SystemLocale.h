#pragma once

class TLeadByteSet;

// Adds the lead bytes of the ANSI code page to `set` when the system has
// double-byte character support; adds nothing otherwise, and never removes
// a member. Run at start-up and again on every settings-change notice.
void ReadSystemLeadBytes(TLeadByteSet& set);

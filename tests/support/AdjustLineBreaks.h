// The reference model's rewriting of line breaks: what the encoder and
// the scans are held to, on a whole text at once.
#pragma once

#include <string>

#include "rtl/LeadBytes.h"

class TStringList;

// Rewrites every lone LF, lone CR and CR LF of `text` to CR LF. A lead byte
// and the byte after it pass unchanged as a pair, whatever the second byte
// is; a lead byte as the last byte passes alone. A text that needs no change
// is given back as it came, without a copy.
std::string AdjustLineBreaks(std::string text, const TLeadByteSet& leadBytes);

// Joins `list`, adjusts the joined text and splits it back into `list`.
// With an empty set the list is unchanged; otherwise an empty line follows
// every line that ends on an open lead byte.
void NormaliseLineBreaks(TStringList& list, const TLeadByteSet& leadBytes);

// The exception classes of the run-time library. Each carries a message in
// UTF-8 on every system (WideText.h: UTF-16 where Windows shows it).
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

class Exception : public std::exception {
 public:
  // Where the message holds a file name: its first byte and its length.
  struct TName {
    std::size_t at, size;
  };
  // A message and the names in it.
  struct TNamed {
    std::string text;
    std::vector<TName> names;
  };

  explicit Exception(std::string message) : message_(std::move(message)) {}
  explicit Exception(TNamed message)
      : message_(std::move(message.text)), names_(std::move(message.names)) {}
  const std::string& Message() const { return message_; }
  // The file names in the message, in their order, for a printer that
  // shows names its own way.
  const std::vector<TName>& Names() const { return names_; }
  virtual const char* ClassName() const { return "Exception"; }
  const char* what() const noexcept override { return message_.c_str(); }

  // The system's own reason for the failure, where a system call gave one:
  // errno, or GetLastError() on Windows; 0 when there is none. It is not
  // part of the message.
  int SystemError() const { return systemError_; }
  void SetSystemError(int code) { systemError_ = code; }

 private:
  std::string message_;
  std::vector<TName> names_;
  int systemError_ = 0;
};

#define BRANTEL_EXCEPTION_CLASS(Name, Base)                  \
  class Name : public Base {                                 \
   public:                                                   \
    using Base::Base;                                        \
    const char* ClassName() const override { return #Name; } \
  }

BRANTEL_EXCEPTION_CLASS(EAbort, Exception);
BRANTEL_EXCEPTION_CLASS(EHeapException, Exception);
BRANTEL_EXCEPTION_CLASS(EStreamError, Exception);
BRANTEL_EXCEPTION_CLASS(EFilerError, EStreamError);

// "Datei %s kann nicht geöffnet werden"
class EFOpenError : public EStreamError {
 public:
  explicit EFOpenError(std::string_view fileName);
  const char* ClassName() const override { return "EFOpenError"; }
};

// "Datei %s kann nicht erstellt werden"
class EFCreateError : public EStreamError {
 public:
  explicit EFCreateError(std::string_view fileName);
  const char* ClassName() const override { return "EFCreateError"; }
};

// "Stream-Read-Fehler"
class EReadError : public EFilerError {
 public:
  EReadError();
  const char* ClassName() const override { return "EReadError"; }
};

// "Stream-Write-Fehler"
class EWriteError : public EFilerError {
 public:
  EWriteError();
  const char* ClassName() const override { return "EWriteError"; }
};

// "Zu wenig Arbeitsspeicher"
class EOutOfMemory : public EHeapException {
 public:
  EOutOfMemory();
  const char* ClassName() const override { return "EOutOfMemory"; }
};

// A file holding NUL bytes is no text for the line model: it is refused and
// left as it is. "Datei %s enthält Nullbytes und ist keine Textdatei"
class ENulByteError : public EStreamError {
 public:
  explicit ENulByteError(std::string_view fileName);
  const char* ClassName() const override { return "ENulByteError"; }
};

// A UTF-16 file (it starts with a byte-order mark) of an odd number of
// bytes is refused and left as it is.
// "Datei %s ist eine UTF-16-Datei mit ungerader Anzahl von Bytes"
class EOddUtf16Error : public EStreamError {
 public:
  explicit EOddUtf16Error(std::string_view fileName);
  const char* ClassName() const override { return "EOddUtf16Error"; }
};

// A kill or a power cut cut short the copy of a file's new content in
// place; the next conversion has put that content in place from the
// journal beside the file. Not a failure: the file is converted.
// "Die unterbrochene Umwandlung der Datei %s wurde abgeschlossen"
class ECompletedConversion : public Exception {
 public:
  explicit ECompletedConversion(std::string_view fileName);
  const char* ClassName() const override { return "ECompletedConversion"; }
};

// The journal of an interrupted copy in place cannot be put in place: the
// file has changed since, the journal is damaged, or what has the
// journal's name is nothing to trust (another user's, a link, ...). Both
// stay as they are.
// "Datei %s wurde nach einer unterbrochenen Umwandlung verändert; deren
// Ergebnis bleibt in %s", "Datei %s: das Journal %s einer unterbrochenen
// Umwandlung ist beschädigt" or "Datei %s: dem Journal %s einer
// unterbrochenen Umwandlung ist nicht zu trauen"
class EJournalError : public EStreamError {
 public:
  enum TFault { kChanged, kDamaged, kUntrusted };
  EJournalError(std::string_view fileName, std::string_view journalName, TFault fault);
  const char* ClassName() const override { return "EJournalError"; }
};

// A UTF-8 literal of the program as the messages hold it: unchanged, on
// every system.
std::string SystemText(std::string_view utf8);

// Replaces the "%s" of `format` by `names` in turn, and tells where each
// went; a name without its "%s" is left out.
Exception::TNamed FormatNamed(std::string_view format, std::vector<std::string_view> names);
// Replaces the first "%s" of `format` by `arg`.
std::string FormatName(std::string_view format, std::string_view arg);
// Replaces the first two "%s" of `format` by `first` and `second`.
std::string FormatNames(std::string_view format, std::string_view first, std::string_view second);

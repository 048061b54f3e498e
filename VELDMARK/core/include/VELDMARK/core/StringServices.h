#pragma once
// Small text services shared by the interpreter, the core and the controller layer.

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>

// The text of an interpreter error code (1-26, 1024-1063). Any other code gives the text
// "Unknown" rather than reading outside the tables; 0 gives the empty text.
const char* nc_error_text(int code);
const char* nc_error_text(int code, char* dst, std::size_t dstSize);

// Copies at most n - 1 bytes of src (never splitting a UTF-8 sequence) and terminates dst; a null
// source gives the empty text. Returns dst.
char* CopyStringLimited(char* dst, const char* src, std::size_t n);

// Writes v in decimal at p (terminated) and returns the position of the terminator.
char* AppendLong(char* p, long v);

// A heap copy of text (release with std::free); null for a null text.
char* StrDup(const char* text);
// A heap copy of the text between the first pair of double quotes, or of the whole text when it
// has no complete pair; adjacent quotes give an empty heap text. Release with std::free.
char* StrUnquote(const char* text);

// For a number written with a decimal point ("%lf"): removes trailing zeros and then a trailing
// point ("1.500000" -> "1.5", "2.000000" -> "2"). A text without a point is left unchanged.
char* TrimZeros(char* number);

// Copies the part after the last path separator ('\\' or '/'). Returns dst.
char* FileNamePart(const char* path, char* dst, std::size_t dstSize);

// The first occurrence of s in text compared without case, or null.
const char* StrFindNoCase(const char* text, const char* s);
// The first occurrence of word followed by the end of the text or one of the delimiters (null:
// blank, tab, CR, LF or any ASCII punctuation), or null.
const char* StrFindWord(const char* text, const char* word, const char* delimiters, bool nocase);
const char* StrFindWordNoCase(const char* text, const char* word, const char* delimiters = nullptr);
// The first ch in [begin, end), or null.
const char* MemFindChar(const char* begin, const char* end, char ch);

// Finds name (any case) directly followed by '=' before end. A value starting with a double or
// single quote runs to the matching quote (which must lie before end, else the search goes on);
// an unquoted value runs to the first of " %&/>" or end. False when no such name is found.
bool ParseKeyValue(const char* text, const char* end, const char* name, std::string& value);

// Reads the next line of the file (at most 126 characters) into buf and converts the text after
// its first ':' (a number; an integer in automatic base). 0 when the line has no ':'.
double ReadLabelledNumber(std::FILE* file, char buf[127]);
long ReadLabelledInt(std::FILE* file, char buf[127]);

// The local time formatted with format (at most 128 characters; empty on failure).
std::string TimeFormat(std::time_t time, const char* format);

// Replaces every '~' by a line break (the application's own texts use it).
std::string TildeToLineBreaks(const std::string& text);

// Appends a path separator unless the text already ends with one; an empty text gets one.
void AppendBackslash(std::string& path);

// Text from the ledger, the project database or the command line, made safe
// for the page and for JSON: whatever bytes a host name, a unit name or a
// finding line holds, it is shown as text and never read as markup or code.
#pragma once

#include <string>

// `s` with every byte sequence that is not valid UTF-8 replaced by U+FFFD,
// so that a page or a JSON document built from it is valid UTF-8.
std::string valid_utf8(const std::string &s);

// Text for an HTML element or a quoted attribute value: & < > " ' escaped.
std::string html_text(const std::string &s);

// A JSON string literal, quotes included.
std::string json_string(const std::string &s);

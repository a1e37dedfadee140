// The results file: the editor's text, one editor line per file line,
// every line (the last one included) ended by CR LF.
#pragma once

#include <string>
#include <string_view>

// A text that ends with a line break has no further empty line: "a\n"
// is the one line "a". An empty text has no lines.
std::string ResultsFileBytes(std::string_view EditorText);

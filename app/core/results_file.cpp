/*
 * Cuts the editor text at each LF and ends every piece with CR LF, so "a\nb" and "a\nb\n" both
 * give "a\r\nb\r\n".
 */
#include "core/results_file.h"

std::string ResultsFileBytes(std::string_view EditorText) {
  std::string Bytes;
  Bytes.reserve(EditorText.size() + EditorText.size() / 16 + 2);
  while (!EditorText.empty()) {
    const size_t End = EditorText.find('\n');
    Bytes += EditorText.substr(0, End);
    Bytes += "\r\n";
    if (End == std::string_view::npos)
      break;
    EditorText.remove_prefix(End + 1);
  }
  return Bytes;
}

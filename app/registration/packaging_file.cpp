/*
 * Holds one generated file as a path and a text, both taken by value and moved in, and offers a
 * printable form of the pair.
 */
#include "app/registration/packaging_file.hpp"

#include <utility>

#include "core/runtime/record_text.hpp"

namespace Zentravo::Kovra::Registration {

PackagingFile::PackagingFile(std::string relativePath, std::string text)
    : relativePath_(std::move(relativePath)), text_(std::move(text)) {}

std::string PackagingFile::ToString() const {
  return Core::Runtime::RecordText("PackagingFile").Add("RelativePath", relativePath_).Add("Text", text_).Text();
}

}  // namespace Zentravo::Kovra::Registration

#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/json/json_kind.hpp"

// The storage behind JsonElement: the text a value was read from and a flat table of its
// values. Only the reader builds one and only JsonElement reads one.
namespace Zentravo::Kovra::Core::Json::Detail {

struct JsonDocumentData {
  struct Node {
    JsonKind Kind = JsonKind::Undefined;
    std::size_t Begin = 0;       // first byte of the value's JSON text
    std::size_t End = 0;         // one past its last byte
    std::size_t FirstChild = 0;  // into Children, for objects and arrays
    std::size_t ChildCount = 0;
  };

  std::string Text;
  std::vector<Node> Nodes;  // each value after its contents, so the outermost one is last
  // The members of every object and the items of every array, each container's run
  // contiguous; Names holds the decoded member names alongside (empty for array items).
  std::vector<std::size_t> Children;
  std::vector<std::string> Names;
};

}  // namespace Zentravo::Kovra::Core::Json::Detail

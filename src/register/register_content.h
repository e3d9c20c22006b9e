// register_content.h: a register file taken apart into what a register on the server keeps
// (its count word, the images of its counted records, and the file's bytes after them as
// they are) and put together again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct RegisterContent {
  bool hasCount = false;  // the file holds the count's two bytes
  int count = 0;          // the count word, signed
  std::string images;     // the whole counted records' 96-byte images, one after another
  std::string tail;       // the file's bytes after them (the count too, when it is not whole)
  std::size_t records() const;
  bool operator==(const RegisterContent& o) const {
    return hasCount == o.hasCount && count == o.count && images == o.images && tail == o.tail;
  }
};

// The file's parts, its line ends undone in the count and the counted records as a reader
// of the register undoes them. `exact` tells whether JoinRegisterFile gives the file back
// byte for byte: not when those bytes hold a 0x0A without its 0x0D, which line-end
// translation cannot give back.
RegisterContent SplitRegisterFile(std::string_view file, bool& exact);

// The register file of these parts: the count and the images with DOS line ends, then the tail.
std::string JoinRegisterFile(const RegisterContent& content);

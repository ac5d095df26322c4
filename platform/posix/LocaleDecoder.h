#pragma once

#include <memory>
#include <string>

#include "port/TextDecoder.h"

namespace quarvel {

// A decoder for the locale's character set (call setlocale first). The plain C locale is read
// as UTF-8, of which its ASCII is a part, since the tool writes file names as UTF-8 bytes.
std::unique_ptr<TextDecoder> MakeLocaleDecoder();
std::unique_ptr<TextDecoder> MakeDecoder(const std::string& charset);

}  // namespace quarvel

#pragma once

#include <memory>

#include "port/TextDecoder.h"

namespace quarvel {

// Decodes UTF-8, keeping back a character cut off at the end of one call for the next.
std::unique_ptr<TextDecoder> MakeUtf8Decoder();

}  // namespace quarvel

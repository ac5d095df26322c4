#pragma once

#include "port/System.h"

namespace quarvel {

// Names as any file system that folds case on Linux may hold them as one, by Unicode's data as
// ICU has it. Each folds by a rule of its own: a casefold folder of ext4, f2fs or tmpfs by
// canonical equivalence and full case folding (U+00DF and "ss" are one name there, as are
// U+00E9 and "e" with U+0301); FAT, exFAT and SMB shares by a table that upper-cases each unit,
// on exFAT the one the volume was formatted with, and one made from Unicode's upper-case mapping
// holds U+0131, the dotless i, as "I", which Unicode's folding keeps apart. The key is the
// canonical caseless form (NFD, full case folding, NFD again) with each character then
// upper-cased, which holds as one every pair any of those rules does (all but U+0345, the iota
// subscript, before another combining mark, which canonical order moves it past, where a table
// holds it as U+0399 in its place); a pair that only some file system folds costs a " (2)" on
// the others.
const NameFold& UnicodeNameFold();

}  // namespace quarvel

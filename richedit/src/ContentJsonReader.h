#pragma once
// Reads the JSON form of a content list straight from its UTF-16 text, in
// one pass and without a value tree: a chat history holds thousands of
// items, and building jsoncpp's tree of them (after a UTF-8 copy of the
// whole text) cost several times the items themselves.
//
// It accepts what jsoncpp's default reader accepts (comments, trailing
// commas, a byte-order mark, anything after the root value) and reads the
// items exactly as GetContentListFromJson reads that reader's tree. Two
// differences, both in text no writer makes: a lone surrogate escape reads
// as one U+FFFD (jsoncpp's route gave three for a low one and folded a high
// one into the next escape), and nesting deeper than jsoncpp's stack limit
// is refused where jsoncpp threw.

#include <string>
#include <string_view>

#include "richedit/ContentBase.h"

namespace quillon {

// Appends the items of text to list; false, with nothing appended, when the
// text is not JSON. A root that is not an array gives no items.
bool ReadContentListJson(std::u16string_view text, ContentList& list);

}  // namespace quillon

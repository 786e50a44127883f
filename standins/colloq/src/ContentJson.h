#pragma once
// Content JSON as it comes from peers and goes to them.

#include <json/value.h>

#include <string>
#include <vector>

#include "richedit/ContentBase.h"

namespace colloq {

// Reads a peer's content JSON into items. Peers are not trusted: JSON over
// the size cap is not read, and the local paths a picture item may name are
// dropped (a peer could name any file of ours).
// pictureUrls, when given, gets the address of each picture item in order
// ("" where it has no http or https address).
void ReadPeerContent(const std::u16string& json, ContentList& items,
                     std::vector<std::u16string>* pictureUrls = nullptr);
// Writes the uploaded addresses into the picture items of sending JSON, in
// order.
void SetPictureUrls(Json::Value& value, const std::vector<std::u16string>& urls);
// Puts `element` in place of the index-th picture item of sending JSON.
void SetPicture(Json::Value& value, std::size_t index, const Json::Value& element);
std::u16string WriteJson(const Json::Value& value);
// A name from a peer made safe for kit texts, which read some characters
// as markup.
std::u16string PlainName(std::u16string text);

}  // namespace colloq

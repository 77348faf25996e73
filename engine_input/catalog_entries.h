// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What a new catalog keeps of the damaged file's own: the entries that give
// the document its outline, named destinations and links, forms, page
// labels, open action and viewer settings. Both engines write a catalog of
// their own around the page tree they rebuild; without these entries a
// healthy manual would lose its bookmarks and forms.

#include "engine_input/input_limits.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kavero::input {

// Whether an object text ("N G obj << ... >>") is a dictionary of /Type
// /Catalog.
bool IsCatalogObject(std::string_view objectText, const InputLimits& limits = {});

// The object number a trailer's /Root names ("trailer << ... /Root 1 0 R
// ... >>", the text starting at "trailer").
std::optional<std::int64_t> TrailerRoot(std::string_view trailerText, const InputLimits& limits = {});

// The entries of a catalog object worth keeping, as "/Key value" pairs in
// the catalog's order, each kept only when every object its value refers to
// is written (`written` says which). Empty when there are none or the text
// is no catalog dictionary.
std::string CarriedCatalogEntries(std::string_view catalogText, const std::function<bool(std::int64_t)>& written,
                                  const InputLimits& limits = {});

// Whether an object text is an encryption dictionary: a dictionary (no
// stream) with a /Filter name and a /V or /R version. A trailer's /Encrypt
// is kept only for such an object; a reference to anything else would make
// every reader ask for a password it cannot check.
bool IsEncryptionDictionary(std::string_view objectText, const InputLimits& limits = {});

// What a new trailer keeps of a damaged file's trailer: /Info and /Encrypt
// (the objects they name) and the /ID array.
struct TrailerEntries {
    std::optional<std::int64_t> info;
    std::optional<std::int64_t> encrypt;
    std::string_view id;  // the array's bytes, empty when there is none
};
TrailerEntries ReadTrailerEntries(std::string_view trailerText, const InputLimits& limits = {});

}  // namespace kavero::input

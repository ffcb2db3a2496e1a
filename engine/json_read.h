// Reading engine replies the forgiving way: a missing member, a value of another type or an empty array reads as
// null or as empty text, never as an exception. Used by the status record, the connection's loop and the log.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace morvel::json_read {

using Json = nlohmann::json;

// The member `key` of an object, or null.
inline const Json& Member(const Json& value, const char* key) {
    static const Json kNull;
    if (!value.is_object()) {
        return kNull;
    }
    const auto it = value.find(key);
    return it == value.end() ? kNull : *it;
}

// The first element of an array, or null.
inline const Json& First(const Json& value) {
    static const Json kNull;
    return value.is_array() && !value.empty() ? value.front() : kNull;
}

// The text of a string value, or empty.
inline std::string Text(const Json& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}

} // namespace morvel::json_read

// SPDX-License-Identifier: MIT
// A small JSON reader for what the tests' tools print (swaymsg's replies):
// objects, arrays, strings, numbers, true, false and null, read into one
// value tree. Enough for the tests; not a general-purpose library.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

class JsonValue {
  public:
    enum class Kind { Null, Boolean, Number, String, Array, Object };

    // Parses a whole text; throws std::runtime_error with the offset where
    // it is malformed.
    static JsonValue Parse(const std::string& text);

    Kind Type() const { return kind_; }
    bool IsObject() const { return kind_ == Kind::Object; }
    bool IsArray() const { return kind_ == Kind::Array; }

    // The value of a member; a null value if this is no object or has no
    // such member.
    const JsonValue& operator[](const std::string& key) const;
    bool Has(const std::string& key) const;
    // Array elements (empty for anything but an array).
    const std::vector<JsonValue>& Items() const { return items_; }

    // The scalar, or `fallback` when the value is of another kind.
    std::string String(const std::string& fallback = "") const;
    double Number(double fallback = 0) const;
    bool Boolean(bool fallback = false) const;

  private:
    friend class JsonParser;
    Kind kind_ = Kind::Null;
    bool bool_ = false;
    double number_ = 0;
    std::string string_;
    std::vector<JsonValue> items_;
    std::map<std::string, JsonValue> members_;
};

} // namespace e2e

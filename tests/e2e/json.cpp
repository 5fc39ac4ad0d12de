// SPDX-License-Identifier: MIT
// The JSON reader: a recursive descent over the text, one function per kind of
// value. \u escapes are kept as UTF-8; surrogate pairs are joined.
#include "tests/e2e/json.h"

#include <cstdlib>
#include <stdexcept>

namespace e2e {

class JsonParser {
  public:
    explicit JsonParser(const std::string& text) : text_(text) {}

    JsonValue Document() {
        JsonValue value = Value(0);
        SkipSpace();
        if (at_ != text_.size()) Fail("text after the value");
        return value;
    }

  private:
    // Deeper than any tool's reply; keeps a hostile text from exhausting the stack.
    static constexpr int MaxDepth = 200;

    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error("malformed JSON at offset " + std::to_string(at_) + ": " + what);
    }
    void SkipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' ||
                                      text_[at_] == '\r' || text_[at_] == '\t'))
            ++at_;
    }
    bool Take(char c) {
        SkipSpace();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void Expect(char c) {
        if (!Take(c)) Fail(std::string("expected '") + c + "'");
    }
    bool Word(const char* word) {
        const std::string w(word);
        if (text_.compare(at_, w.size(), w) != 0) return false;
        at_ += w.size();
        return true;
    }

    JsonValue Value(int depth) {
        if (depth > MaxDepth) Fail("nested too deeply");
        SkipSpace();
        if (at_ >= text_.size()) Fail("unexpected end");
        JsonValue value;
        const char c = text_[at_];
        if (c == '{') {
            ++at_;
            value.kind_ = JsonValue::Kind::Object;
            if (Take('}')) return value;
            do {
                SkipSpace();
                const std::string key = StringBody();
                Expect(':');
                value.members_[key] = Value(depth + 1);
            } while (Take(','));
            Expect('}');
        } else if (c == '[') {
            ++at_;
            value.kind_ = JsonValue::Kind::Array;
            if (Take(']')) return value;
            do {
                value.items_.push_back(Value(depth + 1));
            } while (Take(','));
            Expect(']');
        } else if (c == '"') {
            value.kind_ = JsonValue::Kind::String;
            value.string_ = StringBody();
        } else if (Word("true")) {
            value.kind_ = JsonValue::Kind::Boolean;
            value.bool_ = true;
        } else if (Word("false")) {
            value.kind_ = JsonValue::Kind::Boolean;
        } else if (Word("null")) {
            value.kind_ = JsonValue::Kind::Null;
        } else {
            const char* start = text_.c_str() + at_;
            char* end = nullptr;
            value.number_ = std::strtod(start, &end);
            if (end == start) Fail("unexpected character");
            value.kind_ = JsonValue::Kind::Number;
            at_ += static_cast<size_t>(end - start);
        }
        return value;
    }

    unsigned Hex4() {
        if (at_ + 4 > text_.size()) Fail("short \\u escape");
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text_[at_++];
            code <<= 4;
            if (h >= '0' && h <= '9')
                code |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
                code |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                code |= static_cast<unsigned>(h - 'A' + 10);
            else
                Fail("bad \\u escape");
        }
        return code;
    }

    static void AppendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xc0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xe0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        }
    }

    // A string from its opening quote to past its closing one.
    std::string StringBody() {
        if (at_ >= text_.size() || text_[at_] != '"') Fail("expected a string");
        ++at_;
        std::string out;
        for (;;) {
            if (at_ >= text_.size()) Fail("unterminated string");
            const char c = text_[at_++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) Fail("unterminated escape");
            const char e = text_[at_++];
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned code = Hex4();
                if (code >= 0xd800 && code < 0xdc00 && Word("\\u")) {
                    const unsigned low = Hex4();
                    if (low >= 0xdc00 && low < 0xe000)
                        code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                }
                AppendUtf8(out, code);
                break;
            }
            default:
                Fail("unknown escape");
            }
        }
    }

    const std::string& text_;
    size_t at_ = 0;
};

JsonValue JsonValue::Parse(const std::string& text) {
    return JsonParser(text).Document();
}

const JsonValue& JsonValue::operator[](const std::string& key) const {
    static const JsonValue null;
    const auto it = members_.find(key);
    return it == members_.end() ? null : it->second;
}

bool JsonValue::Has(const std::string& key) const {
    return members_.count(key) != 0;
}

std::string JsonValue::String(const std::string& fallback) const {
    return kind_ == Kind::String ? string_ : fallback;
}

double JsonValue::Number(double fallback) const {
    return kind_ == Kind::Number ? number_ : fallback;
}

bool JsonValue::Boolean(bool fallback) const {
    return kind_ == Kind::Boolean ? bool_ : fallback;
}

} // namespace e2e

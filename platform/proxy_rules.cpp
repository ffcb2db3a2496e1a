// The proxy rules: text in, settings and verdicts out.
#include "platform/proxy_rules.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace morvel::platform {
namespace {

// Turns three kinds of proxy settings text (environment variables, a gsettings listing, the
// Windows Internet settings strings) into one ProxySettings, and decides for a URL whether one of
// its proxies applies. The function for each source cuts its text apart, gives server addresses to
// ParseProxyServer and exclusion lists to ParseList, which makes a BypassRule of each entry it can
// read. ProxyFor then takes the finished settings, splits the URL, rules out loopback and bypassed
// hosts and picks the server by scheme. List entries and URL hosts pass through the same address
// parser, so different spellings of one address compare equal. An address that ParseProxyServer
// refuses becomes a note in the settings, and no state is kept between calls.
constexpr std::uint16_t kDefaultProxyPort = 80;
// The ports ParseUrlTarget fills in when a URL gives none: 443 for https, 80 for any other scheme.
// They matter because a bypass rule with a port is compared with the filled-in value.
constexpr std::uint16_t kHttpPort = 80;
constexpr std::uint16_t kHttpsPort = 443;

std::string Lower(std::string_view text) {
    std::string out(text);
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char above 127 can be.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Returns a view into the caller's text, so the text must outlive the result.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.remove_suffix(1);
    }
    return text;
}

// Splits at any of `separators`, dropping empty pieces.
std::vector<std::string_view> Split(std::string_view text, std::string_view separators) {
    // The pieces are views into `text` and are trimmed as well as cut, so "a , b" split at commas
    // gives "a" and "b". The caller's text must stay alive while they are used.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // `start` may equal the size, when the text ends in a separator; the empty last piece is then
    // dropped. After the final piece `start` is size + 1, which ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view piece = Trim(text.substr(start, end - start));
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
        start = end + 1;
    }
    return pieces;
}

// Digits only: a sign, a blank or an empty text is refused. More than ten characters are refused
// too, even when they are leading zeros. `value` may have been overwritten when this returns
// false.
bool ParseDecimal(std::string_view text, unsigned long limit, unsigned long& value) {
    if (text.empty() || text.size() > 10) {
        return false;
    }
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    return value <= limit;
}

bool ParsePort(std::string_view text, std::uint16_t& port) {
    unsigned long value = 0;
    // Port 0 is refused, which lets the callers use 0 for "no port was given".
    if (!ParseDecimal(text, 65535, value) || value == 0) {
        return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

// One part of a numeric IPv4 host as the system's address parser reads it: decimal, 0x hexadecimal or 0 octal.
bool ParseAddressPart(std::string_view text, std::uint64_t& value) {
    if (text.empty()) {
        return false;
    }
    // The prefix picks the base: "0x10" is 16, "010" is 8 and "10" is 10. A lone "0" has only one
    // character, so it stays decimal.
    unsigned base = 10;
    if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
        if (text.empty()) {
            // "0x" alone reads as zero.
            value = 0;
            return true;
        }
    } else if (text.size() > 1 && text[0] == '0') {
        base = 8;
        text.remove_prefix(1);
    }
    value = 0;
    for (const char c : text) {
        // Anything that is no hexadecimal digit becomes 99, which is above each base, so the one
        // comparison below refuses it. The same comparison refuses "08", where 8 is no octal
        // digit.
        const int digit = std::isdigit(static_cast<unsigned char>(c)) != 0 ? c - '0'
                          : std::isxdigit(static_cast<unsigned char>(c)) != 0
                              ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                              : 99;
        if (digit >= static_cast<int>(base)) {
            return false;
        }
        value = value * base + static_cast<unsigned>(digit);
        // Checked after each digit, so a long text is refused as soon as it passes 32 bits and the
        // 64-bit value has no chance to wrap.
        if (value > 0xFFFFFFFFULL) {
            return false;
        }
    }
    return true;
}

// IPv4 in every spelling the system's parser takes ("10.1.2.3", "127.1", "0x7f000001"), so that no spelling of a
// loopback address passes for a name.
bool ParseIPv4(std::string_view text, std::array<std::uint8_t, 16>& address) {
    // Cuts the text at its dots into one to four numbers, then packs them into 32 bits. The result
    // goes into the first four bytes of `address`, which is written only on success.
    std::vector<std::uint64_t> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        std::uint64_t value = 0;
        if (!ParseAddressPart(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start),
                              value)) {
            return false;
        }
        parts.push_back(value);
        if (dot == std::string_view::npos) {
            break;
        }
        // Four parts are read and another dot follows, so there would be a fifth.
        if (parts.size() == 4) {
            return false;
        }
        start = dot + 1;
    }
    // The last part fills every byte the earlier ones leave.
    const std::size_t leading = parts.size() - 1;
    std::uint64_t number = 0;
    // Each part before the last is one byte, placed from the top. For "127.1" the 127 is shifted
    // by 24 and the last part, 1, is left to fill the low 24 bits, which gives 127.0.0.1.
    for (std::size_t i = 0; i < leading; ++i) {
        if (parts[i] > 255) {
            return false;
        }
        number |= parts[i] << (24 - 8 * i);
    }
    if (parts.back() > (0xFFFFFFFFULL >> (8 * leading))) {
        return false;
    }
    number |= parts.back();
    // Clears the twelve bytes IPv4 does not use, so that nothing from an earlier value stays in
    // them.
    address = {};
    for (int i = 0; i < 4; ++i) {
        address[i] = static_cast<std::uint8_t>(number >> (24 - 8 * i));
    }
    return true;
}

// One to four hexadecimal digits, so the value fits 16 bits. Refusing an empty text is also what
// makes ParseIPv6 reject a stray or second "::".
bool ParseHexGroup(std::string_view text, std::uint16_t& group) {
    if (text.empty() || text.size() > 4) {
        return false;
    }
    unsigned value = 0;
    for (const char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
        value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) != 0
                                                       ? c - '0'
                                                       : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    group = static_cast<std::uint16_t>(value);
    return true;
}

// An IPv6 address ("::" for a run of zero groups, a dotted IPv4 tail allowed, a zone suffix ignored).
bool ParseIPv6(std::string_view text, std::array<std::uint8_t, 16>& address) {
    // The zone is cut before the parsing: "fe80::1%eth0" is read as "fe80::1".
    if (const std::size_t zone = text.find('%'); zone != std::string_view::npos) {
        text = text.substr(0, zone);
    }
    // The groups before "::" go to `head` and those after it to `tail`; without a "::" all of them
    // go to `head`. The zeros between the two are worked out only once both counts are known.
    std::vector<std::uint16_t> head;
    std::vector<std::uint16_t> tail;
    bool compressed = false;
    // Appends the groups of one side. `last` says that this side ends the address, the only place
    // where a dotted IPv4 tail may stand. An empty side is fine next to "::", and an entirely
    // empty address fails later because it has no eight groups.
    const auto parseGroups = [](std::string_view part, std::vector<std::uint16_t>& groups, bool last) {
        if (part.empty()) {
            return true;
        }
        std::size_t start = 0;
        for (;;) {
            const std::size_t colon = part.find(':', start);
            const std::string_view piece = part.substr(start, colon == std::string_view::npos ? colon : colon - start);
            if (colon == std::string_view::npos && last && piece.find('.') != std::string_view::npos) {
                std::array<std::uint8_t, 16> v4{};
                // ParseIPv4 would also take short forms such as "10.1", so the three dots are
                // asked for here to insist on four parts.
                if (std::count(piece.begin(), piece.end(), '.') != 3 || !ParseIPv4(piece, v4)) {
                    return false;
                }
                groups.push_back(static_cast<std::uint16_t>(v4[0] << 8 | v4[1]));
                groups.push_back(static_cast<std::uint16_t>(v4[2] << 8 | v4[3]));
                return true;
            }
            std::uint16_t group = 0;
            if (!ParseHexGroup(piece, group)) {
                return false;
            }
            groups.push_back(group);
            if (colon == std::string_view::npos) {
                return true;
            }
            start = colon + 1;
        }
    };
    if (const std::size_t gap = text.find("::"); gap != std::string_view::npos) {
        compressed = true;
        if (!parseGroups(text.substr(0, gap), head, false) || !parseGroups(text.substr(gap + 2), tail, true)) {
            return false;
        }
    } else if (!parseGroups(text, head, true)) {
        return false;
    }
    const std::size_t groups = head.size() + tail.size();
    // "::" has to stand for at least one zero group, so at most seven may be written beside it.
    // Without it there must be exactly eight.
    if (compressed ? groups > 7 : groups != 8) {
        return false;
    }
    std::vector<std::uint16_t> all = head;
    all.resize(8 - tail.size(), 0);
    all.insert(all.end(), tail.begin(), tail.end());
    for (std::size_t i = 0; i < 8; ++i) {
        address[2 * i] = static_cast<std::uint8_t>(all[i] >> 8);
        address[2 * i + 1] = static_cast<std::uint8_t>(all[i] & 0xFF);
    }
    return true;
}

// An address in network byte order. IPv4 uses the first four bytes and leaves the rest zero;
// `ipv6` tells which family the bytes belong to, so it has to be compared along with them.
struct HostAddress {
    std::array<std::uint8_t, 16> bytes{};
    bool ipv6 = false;
};

// The host as a number, when it is one.
std::optional<HostAddress> ParseHostAddress(std::string_view host) {
    HostAddress address;
    // A colon means IPv6 or nothing, so the host must come without a port and without brackets.
    // SplitHostPort and NormalHost have removed both before this is called.
    if (host.find(':') != std::string_view::npos) {
        if (!ParseIPv6(host, address.bytes)) {
            return std::nullopt;
        }
        address.ipv6 = true;
        // An IPv4 address in IPv6 clothing is that IPv4 address.
        static constexpr std::array<std::uint8_t, 12> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        if (std::equal(kMapped.begin(), kMapped.end(), address.bytes.begin())) {
            std::copy(address.bytes.begin() + 12, address.bytes.end(), address.bytes.begin());
            std::fill(address.bytes.begin() + 4, address.bytes.end(), 0);
            address.ipv6 = false;
        }
        return address;
    }
    // Each numeric form begins with a digit, the hexadecimal one with its "0x", so other hosts are
    // names at once. A name such as "3d.example.com" passes this test and is turned down by
    // ParseIPv4.
    if (host.empty() || (std::isdigit(static_cast<unsigned char>(host.front())) == 0)) {
        return std::nullopt;
    }
    if (!ParseIPv4(host, address.bytes)) {
        return std::nullopt;
    }
    return address;
}

// Lower case, without brackets or a trailing dot.
std::string NormalHost(std::string_view host) {
    // Brackets go first, then one trailing dot: "[::1]" becomes "::1" and "Example.COM." becomes
    // "example.com". The rule texts and the hosts compared with them both come through here, so
    // the comparisons can be exact.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (!host.empty() && host.back() == '.') {
        host.remove_suffix(1);
    }
    return Lower(host);
}

// Writes the eight IPv6 groups in full, without shortening zeros: ::1 is shown as
// "0:0:0:0:0:0:0:1".
std::string AddressText(const std::array<std::uint8_t, 16>& bytes, bool ipv6) {
    std::string text;
    if (!ipv6) {
        for (int i = 0; i < 4; ++i) {
            text += (i > 0 ? "." : "") + std::to_string(bytes[i]);
        }
        return text;
    }
    static constexpr const char* kHex = "0123456789abcdef";
    for (std::size_t i = 0; i < 8; ++i) {
        const auto group = static_cast<unsigned>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
        if (i > 0) {
            text += ':';
        }
        std::string digits;
        // Takes the digits from the low end and puts each in front of the last, which leaves out
        // leading zeros. A zero group yields no digits and is written as "0" below.
        for (unsigned rest = group; rest != 0; rest >>= 4) {
            digits.insert(digits.begin(), kHex[rest & 0xF]);
        }
        text += digits.empty() ? "0" : digits;
    }
    return text;
}

// '*' stands for any run of characters, everything else for itself.
bool MatchesPattern(std::string_view pattern, std::string_view text) {
    // Goes back only to the latest '*', so no recursion is needed. With "*ab" on "aab", the star
    // first takes nothing, 'a' matches and 'b' does not; the star then takes one character and
    // "ab" matches the rest.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // Lets the latest star take one more character and tries the pattern after it again
            // from there.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up, so what is left of the pattern may only be stars, each standing for
    // nothing.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

bool InNetwork(const BypassRule& rule, const HostAddress& address) {
    // The families are kept apart, because the same leading bytes mean different addresses in
    // each.
    if (rule.ipv6 != address.ipv6) {
        return false;
    }
    const int bits = rule.prefix;
    // Compares the whole bytes of the prefix first. A prefix of 0 compares none and matches each
    // address of its family.
    for (int i = 0; i < bits / 8; ++i) {
        if (rule.address[i] != address.bytes[i]) {
            return false;
        }
    }
    // This return is also needed for the full IPv6 length: with 128 bits the byte index below
    // would be 16, one past the array.
    if (bits % 8 == 0) {
        return true;
    }
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - bits % 8));
    return (rule.address[bits / 8] & mask) == (address.bytes[bits / 8] & mask);
}

// An entry's host and port: "[v6]:port", "v6" (no port: the colons are the address's), "host:port", "host". A
// network's "/bits" stays with the host.
bool SplitHostPort(std::string_view entry, std::string& host, std::uint16_t& port) {
    port = 0;
    if (!entry.empty() && entry.front() == '[') {
        const std::size_t close = entry.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        host = std::string(entry.substr(1, close - 1));
        const std::string_view rest = entry.substr(close + 1);
        // "[fd00::]/8" becomes "fd00::/8", the form NetworkRule splits again.
        if (!rest.empty() && rest.front() == '/') {
            host += rest;
            return true;
        }
        return rest.empty() || (rest.front() == ':' && ParsePort(rest.substr(1), port));
    }
    // Exactly one colon separates a port. Two or more belong to a bare IPv6 address, so "::1"
    // passes through whole, without a port.
    if (std::count(entry.begin(), entry.end(), ':') == 1) {
        const std::size_t colon = entry.find(':');
        host = std::string(entry.substr(0, colon));
        return ParsePort(entry.substr(colon + 1), port);
    }
    host = std::string(entry);
    return true;
}

// An address or network entry ("10.0.0.0/8", "::1"), or nothing when the host is a name.
std::optional<BypassRule> NetworkRule(std::string_view host, std::uint16_t port, bool& bad) {
    // `bad` separates the two reasons for an empty result: false means the host may be a name,
    // true means it was written as a network but cannot be one, so the entry must be dropped.
    bad = false;
    std::string_view address = host;
    std::optional<int> prefix;
    if (const std::size_t slash = host.find('/'); slash != std::string_view::npos) {
        address = host.substr(0, slash);
        unsigned long bits = 0;
        if (!ParseDecimal(host.substr(slash + 1), 128, bits)) {
            bad = true;
            return std::nullopt;
        }
        prefix = static_cast<int>(bits);
    }
    const std::optional<HostAddress> parsed = ParseHostAddress(address);
    if (!parsed) {
        // A slash belongs to no name.
        bad = prefix.has_value();
        return std::nullopt;
    }
    const int length = parsed->ipv6 ? 128 : 32;
    if (prefix.value_or(length) > length) {
        bad = true;
        return std::nullopt;
    }
    BypassRule rule;
    rule.kind = BypassRule::Kind::Network;
    rule.address = parsed->bytes;
    rule.ipv6 = parsed->ipv6;
    rule.prefix = prefix.value_or(length);
    rule.port = port;
    return rule;
}

// How a list entry is read. In the Environment style a name covers its whole domain; in the
// Desktop style a name is a pattern that covers only what it spells out, and "<local>" is known.
enum class ListStyle { Environment, Desktop };

// Tries the special words first, then an address or network, and a name last, since an address
// would otherwise be taken for a name. An empty result means that the entry is left out.
std::optional<BypassRule> ParseBypassEntry(std::string_view entry, ListStyle style) {
    BypassRule rule;
    if (entry == "*") {
        rule.kind = BypassRule::Kind::Everything;
        return rule;
    }
    if (style == ListStyle::Desktop && Lower(entry) == "<local>") {
        rule.kind = BypassRule::Kind::LocalNames;
        return rule;
    }
    std::string host;
    std::uint16_t port = 0;
    if (!SplitHostPort(entry, host, port) || host.empty()) {
        return std::nullopt;
    }
    bool bad = false;
    // Returns for a bad network as well; `network` is empty then, which drops the entry instead of
    // reading it as a name.
    if (auto network = NetworkRule(host, port, bad); network || bad) {
        return network;
    }
    std::string name = NormalHost(host);
    rule.port = port;
    if (style == ListStyle::Environment) {
        // "example.com", ".example.com" and "*.example.com" all mean the domain.
        if (name.starts_with("*.")) {
            name.erase(0, 2);
        } else if (name.starts_with(".")) {
            name.erase(0, 1);
        }
        // A '*' that is left after the prefix was removed cannot be kept by a Domain rule, whose
        // text is compared literally, so "exa*.com" is dropped.
        if (name.empty() || name.find('*') != std::string::npos) {
            return std::nullopt;
        }
        rule.kind = BypassRule::Kind::Domain;
    } else {
        if (name.starts_with(".")) {
            name.insert(0, "*");
        }
        rule.kind = name == "*" ? BypassRule::Kind::Everything : BypassRule::Kind::Pattern;
    }
    rule.text = name;
    return rule;
}

// An entry that cannot be read is left out without a note, and the others still count. The order
// of the text is kept.
std::vector<BypassRule> ParseList(std::string_view text, std::string_view separators, ListStyle style) {
    std::vector<BypassRule> rules;
    for (const std::string_view entry : Split(text, separators)) {
        if (auto rule = ParseBypassEntry(entry, style)) {
            rules.push_back(std::move(*rule));
        }
    }
    return rules;
}

std::string PercentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a '%' with two hexadecimal digits after it is decoded: "p%40ss" becomes "p@ss" and
        // "50%" stays as it is. The check also means that std::stoi gets nothing it would throw
        // on.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) != 0 &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])) != 0) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string RuleText(const BypassRule& rule) {
    std::string text;
    switch (rule.kind) {
    case BypassRule::Kind::Everything:
        return "*";
    case BypassRule::Kind::LocalNames:
        return "<local>";
    case BypassRule::Kind::Domain:
        text = rule.text + " (and below)";
        break;
    case BypassRule::Kind::Pattern:
        text = rule.text;
        break;
    case BypassRule::Kind::Network:
        text = NetworkText(rule);
        break;
    }
    return rule.port != 0 ? text + " port " + std::to_string(rule.port) : text;
}

// One GVariant text value as gsettings prints it: a quoted string, an array of them, a number or a boolean.
class VariantText {
public:
    // Keeps a view, so the text must outlive the object. `at_` is the reading position that String
    // and Strings move forward; Number and Boolean look at the whole text and do not use it.
    explicit VariantText(std::string_view text) : text_(Trim(text)) {}

    std::string String() {
        std::string value;
        // Without an opening quote the result is empty and the position stays, which Strings
        // relies on to notice an element it cannot read.
        if (at_ >= text_.size() || (text_[at_] != '\'' && text_[at_] != '"')) {
            return value;
        }
        const char quote = text_[at_++];
        while (at_ < text_.size() && text_[at_] != quote) {
            // A backslash is dropped and the character after it is taken as it is, so an escaped
            // quote does not end the string.
            if (text_[at_] == '\\' && at_ + 1 < text_.size()) {
                ++at_;
            }
            value += text_[at_++];
        }
        ++at_;
        return value;
    }

    std::vector<std::string> Strings() {
        std::vector<std::string> values;
        // An array may come with its type in front, as in "@as []".
        if (text_.substr(at_).starts_with("@as")) {
            at_ += 3;
        }
        SkipBlanks();
        if (at_ >= text_.size() || text_[at_] != '[') {
            return values;
        }
        ++at_;
        for (;;) {
            SkipBlanks();
            if (at_ >= text_.size() || text_[at_] == ']') {
                return values;
            }
            const std::size_t before = at_;
            values.push_back(String());
            SkipBlanks();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
            } else if (at_ == before) {
                return values;
            }
        }
    }

    // The value as a number up to 65535, or 0 when it cannot be read, which DesktopServer treats
    // as not set.
    int Number() const {
        // A typed value reads "uint32 3128".
        const std::size_t blank = text_.rfind(' ');
        unsigned long value = 0;
        return ParseDecimal(blank == std::string_view::npos ? text_ : text_.substr(blank + 1), 65535, value)
                   ? static_cast<int>(value)
                   : 0;
    }

    bool Boolean() const { return text_ == "true"; }

private:
    void SkipBlanks() {
        while (at_ < text_.size() && text_[at_] == ' ') {
            ++at_;
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// A desktop's host field with its port field: the host may come with "http://" or be a bare IPv6 address.
std::optional<ProxyServer> DesktopServer(std::string host, int port, std::vector<std::string>& notes,
                                         const std::string& what) {
    // A missing host or port means the desktop names no proxy of this kind, which is no error, so
    // no note is added.
    if (host.empty() || port <= 0) {
        return std::nullopt;
    }
    // ParseProxyServer takes the first colon of an unbracketed host as the start of the port, so a
    // bare address such as "fd00::1" needs brackets before it goes there.
    if (host.find("://") == std::string::npos && std::count(host.begin(), host.end(), ':') > 1 && host.front() != '[') {
        host = "[" + host + "]";
    }
    std::string why;
    std::optional<ProxyServer> server = ParseProxyServer(host, &why);
    if (!server) {
        notes.push_back(what + " is not followed: " + why);
        return std::nullopt;
    }
    // The separate port field replaces the port from the host text or the default 80.
    server->port = static_cast<std::uint16_t>(port);
    return server;
}

} // namespace

// The host is stored without brackets, so a colon in it marks an IPv6 address. Host "::1" with
// port 3128 gives "[::1]:3128"; without the brackets the port could not be told from the address.
std::string ProxyServer::Address() const {
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<ProxyServer> ParseProxyServer(std::string_view text, std::string* why) {
    const auto fail = [why](const std::string& reason) -> std::optional<ProxyServer> {
        if (why != nullptr) {
            *why = reason;
        }
        return std::nullopt;
    };
    text = Trim(text);
    if (const std::size_t scheme = text.find("://"); scheme != std::string_view::npos) {
        const std::string name = Lower(text.substr(0, scheme));
        if (name == "https") {
            return fail("a proxy spoken to over TLS (https://) is not supported");
        }
        if (name.starts_with("socks")) {
            return fail("SOCKS proxies are not supported");
        }
        if (name != "http") {
            return fail("the proxy scheme \"" + name + "\" is not supported");
        }
        text.remove_prefix(scheme + 3);
    }
    std::string_view authority = text.substr(0, text.find('/'));
    if (const std::string_view path = text.substr(authority.size()); !path.empty() && path != "/") {
        return fail("a proxy address takes no path");
    }
    ProxyServer server;
    // The last '@' ends the credentials and the first ':' inside them ends the user name.
    // "me:p@ss@proxy:3128" gives user "me", password "p@ss" and host "proxy". Decoding comes after
    // the split, so a "%3A" in the user name does not divide it.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view credentials = authority.substr(0, at);
        const std::size_t colon = credentials.find(':');
        server.user = PercentDecoded(credentials.substr(0, colon));
        if (colon != std::string_view::npos) {
            server.password = PercentDecoded(credentials.substr(colon + 1));
        }
        authority.remove_prefix(at + 1);
    }
    std::string_view host;
    std::uint16_t port = 0;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        std::array<std::uint8_t, 16> address{};
        if (close == std::string_view::npos || !ParseIPv6(authority.substr(1, close - 1), address)) {
            return fail("the proxy's IPv6 address is unreadable");
        }
        host = authority.substr(1, close - 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || !ParsePort(rest.substr(1), port))) {
            return fail("the proxy's port is unreadable");
        }
    } else {
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos && !ParsePort(authority.substr(colon + 1), port)) {
            return fail("the proxy's port is unreadable");
        }
        if (host.find_first_of(" \t[]") != std::string_view::npos) {
            return fail("the proxy's host name is unreadable");
        }
    }
    if (host.empty()) {
        return fail("the proxy address names no host");
    }
    server.host = NormalHost(host);
    // 0 still means that no port was written, because ParsePort does not return it.
    server.port = port != 0 ? port : kDefaultProxyPort;
    return server;
}

std::vector<BypassRule> ParseNoProxyList(std::string_view text) {
    return ParseList(text, ", \t", ListStyle::Environment);
}

std::vector<BypassRule> ParseBypassList(std::string_view text) {
    return ParseList(text, ";, \t\r\n", ListStyle::Desktop);
}

std::string NetworkText(const BypassRule& rule) {
    return AddressText(rule.address, rule.ipv6) + "/" + std::to_string(rule.prefix);
}

bool IsLoopbackHost(std::string_view host) {
    const std::string name = NormalHost(host);
    if (name == "localhost" || name.ends_with(".localhost")) {
        return true;
    }
    const std::optional<HostAddress> address = ParseHostAddress(name);
    if (!address) {
        return false;
    }
    if (!address->ipv6) {
        return address->bytes[0] == 127;
    }
    static constexpr std::array<std::uint8_t, 16> kLoopback6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return address->bytes == kLoopback6;
}

// `port` must be the port the connection really uses, with the scheme's default filled in, or
// rules with a port would miss. A rule without a port applies to any, and one matching rule is
// enough.
bool IsBypassed(const std::vector<BypassRule>& rules, std::string_view host, std::uint16_t port) {
    const std::string name = NormalHost(host);
    const std::optional<HostAddress> address = ParseHostAddress(name);
    for (const BypassRule& rule : rules) {
        if (rule.port != 0 && rule.port != port) {
            continue;
        }
        bool matches = false;
        switch (rule.kind) {
        case BypassRule::Kind::Everything:
            matches = true;
            break;
        case BypassRule::Kind::Domain:
            matches = name == rule.text || (name.size() > rule.text.size() && name.ends_with(rule.text) &&
                                            name[name.size() - rule.text.size() - 1] == '.');
            break;
        case BypassRule::Kind::Pattern:
            matches = MatchesPattern(rule.text, name);
            break;
        case BypassRule::Kind::Network:
            // Only a host written as an address can match; a name is not resolved to see whether
            // it lies in the network.
            matches = address && InNetwork(rule, *address);
            break;
        case BypassRule::Kind::LocalNames:
            // Addresses are left out explicitly, since "::1" and "0x7f000001" have no dot either
            // and would pass for local names.
            matches = !address && name.find('.') == std::string::npos;
            break;
        }
        if (matches) {
            return true;
        }
    }
    return false;
}

// Cuts out the part between "://" and the first '/', '?' or '#', drops any user information and
// splits off the port. `target` counts only when this returns true; the scheme may already be set
// when it fails.
bool ParseUrlTarget(std::string_view url, UrlTarget& target) {
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) {
        return false;
    }
    target.scheme = Lower(url.substr(0, schemeEnd));
    std::string_view authority = url.substr(schemeEnd + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::uint16_t port = 0;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        // The brackets stay on here and NormalHost removes them below.
        host = authority.substr(0, close + 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || !ParsePort(rest.substr(1), port))) {
            return false;
        }
    } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        if (!ParsePort(authority.substr(colon + 1), port)) {
            return false;
        }
    }
    if (host.empty()) {
        return false;
    }
    target.host = NormalHost(host);
    target.port = port != 0 ? port : target.scheme == "https" ? kHttpsPort : kHttpPort;
    return true;
}

// Null means a direct connection, which is also the answer for a URL that cannot be read and for
// schemes other than http and https. Otherwise the pointer leads into `settings`, so it is valid
// only while that object lives and its server is not replaced.
const ProxyServer* ProxyFor(const ProxySettings& settings, std::string_view url) {
    UrlTarget target;
    // Loopback is ruled out before the user's list is looked at, so it stays direct even when the
    // list is empty.
    if (!ParseUrlTarget(url, target) || IsLoopbackHost(target.host) ||
        IsBypassed(settings.bypass, target.host, target.port)) {
        return nullptr;
    }
    if (target.scheme == "http" && settings.http) {
        return &*settings.http;
    }
    if (target.scheme == "https" && settings.https) {
        return &*settings.https;
    }
    return nullptr;
}

namespace {

// The variable's value and its name as found: the lower-case name first, then the upper-case one.
std::optional<std::pair<std::string, std::string>> ReadVariable(const EnvironmentLookup& lookup,
                                                                const std::string& lower) {
    std::string upper = lower;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (const std::string& name : {lower, upper}) {
        // A variable that is empty or only blanks counts as not set, so the upper-case name still
        // gets its turn.
        if (const std::optional<std::string> value = lookup(name.c_str()); value && !Trim(*value).empty()) {
            return std::make_pair(name, *value);
        }
    }
    return std::nullopt;
}

} // namespace

// Tells only that a variable is set, not that its address can be used: a SOCKS address counts here
// too.
bool EnvironmentNamesProxy(const EnvironmentLookup& lookup) {
    return ReadVariable(lookup, "http_proxy") || ReadVariable(lookup, "https_proxy") ||
           ReadVariable(lookup, "all_proxy");
}

ProxySettings EnvironmentProxySettings(const EnvironmentLookup& lookup) {
    ProxySettings settings;
    std::vector<std::string> used;
    const auto all = ReadVariable(lookup, "all_proxy");
    // Fills one server from its own variable, or from all_proxy when that is not set. A variable
    // that is set but refused does not fall back to all_proxy; the server stays empty and a note
    // says why.
    const auto take = [&](const std::string& variable, std::optional<ProxyServer>& slot) {
        auto found = ReadVariable(lookup, variable);
        if (!found) {
            found = all;
        }
        if (!found) {
            return;
        }
        // all_proxy can serve both calls, so its name, and below its note, is kept only once.
        if (std::find(used.begin(), used.end(), found->first) == used.end()) {
            used.push_back(found->first);
        }
        std::string why;
        slot = ParseProxyServer(found->second, &why);
        if (!slot) {
            const std::string note = found->first + " is not followed: " + why;
            if (std::find(settings.notes.begin(), settings.notes.end(), note) == settings.notes.end()) {
                settings.notes.push_back(note);
            }
        }
    };
    take("http_proxy", settings.http);
    take("https_proxy", settings.https);
    // no_proxy alone is no proxy setting, so the result stays empty, source included. `used` is
    // filled even when an address was refused, so the source and the notes remain then.
    if (used.empty()) {
        return {};
    }
    if (const auto noProxy = ReadVariable(lookup, "no_proxy")) {
        used.push_back(noProxy->first);
        settings.bypass = ParseNoProxyList(noProxy->second);
    }
    settings.source = "the environment (";
    for (std::size_t i = 0; i < used.size(); ++i) {
        settings.source += (i > 0 ? ", " : "") + used[i];
    }
    settings.source += ")";
    return settings;
}

ProxySettings GnomeProxySettings(std::string_view listing) {
    // "org.gnome.system.proxy.http port 3128": schema, key, value.
    std::map<std::string, std::string, std::less<>> values;
    // Schema and key together, joined by their blank, form the map key: the line in the example is
    // stored as "org.gnome.system.proxy.http port" with the value "3128". The value may contain
    // blanks itself, so only the first two are looked for.
    for (const std::string_view line : Split(listing, "\n")) {
        const std::size_t first = line.find(' ');
        const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (second != std::string_view::npos) {
            values[std::string(line.substr(0, second))] = std::string(line.substr(second + 1));
        }
    }
    // `key` is what follows the common schema name, so it starts with a blank for the top schema
    // (" mode") and with a dot for a part of it (".http host"). The result is a view into
    // `values`, which must not change meanwhile; a missing key reads as an empty text.
    const auto value = [&](const std::string& key) {
        const auto found = values.find("org.gnome.system.proxy" + key);
        return VariantText(found == values.end() ? std::string_view() : std::string_view(found->second));
    };
    ProxySettings settings;
    const std::string mode = value(" mode").String();
    if (mode == "auto") {
        settings.source = "the GNOME desktop setting";
        settings.notes.emplace_back("the desktop's automatic proxy configuration is not supported");
        return settings;
    }
    // Without "manual" the host fields are ignored even when they are filled in, and the empty
    // source says that nothing was set.
    if (mode != "manual") {
        return settings;
    }
    settings.source = "the GNOME desktop setting";
    settings.http =
        DesktopServer(value(".http host").String(), value(".http port").Number(), settings.notes, "the HTTP proxy");
    if (settings.http && value(".http use-authentication").Boolean()) {
        settings.http->user = value(".http authentication-user").String();
        settings.http->password = value(".http authentication-password").String();
    }
    settings.https =
        DesktopServer(value(".https host").String(), value(".https port").Number(), settings.notes, "the HTTPS proxy");
    if (!value(".socks host").String().empty() && value(".socks port").Number() > 0) {
        settings.notes.emplace_back("the desktop's SOCKS proxy is not supported");
    }
    // Each array element goes through the list parser, so one that holds several hosts gives
    // several rules and an empty one gives none.
    for (const std::string& entry : value(" ignore-hosts").Strings()) {
        for (BypassRule& rule : ParseBypassList(entry)) {
            settings.bypass.push_back(std::move(rule));
        }
    }
    return settings;
}

// `proxy` is either one address for both schemes ("proxy:8080") or a list by scheme
// ("http=a:80;https=b:8080"). Automatic detection and scripts only leave a note; a fixed proxy
// given beside them is still used.
ProxySettings InternetProxySettings(std::string_view proxy, std::string_view bypass, bool autoDetect,
                                    std::string_view autoConfigUrl) {
    ProxySettings settings;
    if (autoDetect) {
        settings.notes.emplace_back("automatic proxy detection is not supported");
    }
    if (!Trim(autoConfigUrl).empty()) {
        settings.notes.emplace_back("the automatic configuration script is not supported");
    }
    // The address given without a scheme. It is held back until the loop ends, so an entry for one
    // scheme wins over it wherever it stands in the list.
    std::optional<ProxyServer> every;
    bool named = false;
    for (const std::string_view entry : Split(proxy, "; \t")) {
        named = true;
        std::string why;
        const std::size_t equals = entry.find('=');
        const std::string scheme = equals == std::string_view::npos ? std::string() : Lower(entry.substr(0, equals));
        if (scheme == "socks") {
            settings.notes.emplace_back("the SOCKS proxy is not supported");
            continue;
        }
        // Entries for other schemes, such as "ftp=", are passed over without a note, since
        // ProxyFor serves only http and https.
        if (!scheme.empty() && scheme != "http" && scheme != "https") {
            continue;
        }
        std::optional<ProxyServer> server =
            ParseProxyServer(equals == std::string_view::npos ? entry : entry.substr(equals + 1), &why);
        if (!server) {
            std::string note = scheme.empty() ? std::string("the proxy") : "the " + scheme + " proxy";
            note += " is not followed: ";
            note += why;
            settings.notes.push_back(std::move(note));
            continue;
        }
        (scheme.empty() ? every : scheme == "http" ? settings.http : settings.https) = std::move(server);
    }
    if (!settings.http) {
        settings.http = every;
    }
    if (!settings.https) {
        settings.https = every;
    }
    // Neither a proxy nor an automatic setting was found, so the source stays empty and the bypass
    // list is not read.
    if (!named && settings.notes.empty()) {
        return {};
    }
    settings.bypass = ParseBypassList(bypass);
    settings.source = "the Internet settings";
    return settings;
}

// One line of text for people. It shows that a proxy has credentials but not the user name or
// password, so these do not reach the text.
std::string DescribeProxySettings(const ProxySettings& settings) {
    if (settings.source.empty()) {
        std::string text = "none, every connection is direct";
        for (const std::string& note : settings.notes) {
            text += "; " + note;
        }
        return text;
    }
    const auto server = [](const std::optional<ProxyServer>& proxy) {
        if (!proxy) {
            return std::string("direct");
        }
        return "through " + proxy->Address() + (proxy->user.empty() ? "" : " with credentials");
    };
    // A typical result begins "http through proxy:3128, https direct; bypass example.com (and
    // below)".
    std::string text = "http " + server(settings.http) + ", https " + server(settings.https) + "; bypass ";
    if (settings.bypass.empty()) {
        text += "none";
    }
    for (std::size_t i = 0; i < settings.bypass.size(); ++i) {
        text += (i > 0 ? ", " : "") + RuleText(settings.bypass[i]);
    }
    text += "; loopback always direct; from " + settings.source;
    for (const std::string& note : settings.notes) {
        text += "; " + note;
    }
    return text;
}

} // namespace morvel::platform

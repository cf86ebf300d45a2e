#include "core/rope.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/text.hpp"

namespace tolm_core::rope {

namespace {

// Chunks hold at most this many bytes. Texts longer than that are cut into
// pieces of at least half of it (less three bytes for character alignment),
// so every chunk of a rope with two or more chunks is comfortably longer than
// the four bytes a UTF-8 sequence can span.
constexpr std::size_t kMaxChunk = 1024;

std::size_t count_chars(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        i += b < 0x80 ? 1 : text::decode_utf8(s, i).length;
        ++n;
    }
    return n;
}

std::size_t count_newlines(std::string_view s) {
    return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
}

// Index of the character holding byte `off` of `s` (off <= s.size()).
std::size_t local_byte_to_char(std::string_view s, std::size_t off) {
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < off) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t len = b < 0x80 ? 1 : text::decode_utf8(s, i).length;
        if (i + len > off) break;  // `off` lies inside this character
        i += len;
        ++n;
    }
    return n;
}

// Byte offset of character `ch` of `s` (s.size() when past the end).
std::size_t local_char_to_byte(std::string_view s, std::size_t ch) {
    std::size_t i = 0;
    while (ch > 0 && i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        i += b < 0x80 ? 1 : text::decode_utf8(s, i).length;
        --ch;
    }
    return i;
}

// Cuts `s` into chunks at character boundaries.
std::vector<std::string> cut_into_chunks(std::string_view s) {
    std::vector<std::string> out;
    if (s.empty()) return out;
    if (s.size() <= kMaxChunk) {
        out.emplace_back(s);
        return out;
    }
    const std::size_t pieces = (s.size() + kMaxChunk - 1) / kMaxChunk;
    out.reserve(pieces);
    std::size_t prev = 0;
    for (std::size_t i = 1; i < pieces; ++i) {
        const std::size_t cut = text::ceil_char_boundary(s, s.size() / pieces * i);
        if (cut <= prev || cut >= s.size()) continue;
        out.emplace_back(s.substr(prev, cut - prev));
        prev = cut;
    }
    out.emplace_back(s.substr(prev));
    return out;
}

}  // namespace

struct Rope::Node {
    std::string chunk;
    std::uint64_t priority = 0;
    std::unique_ptr<Node> left;
    std::unique_ptr<Node> right;
    std::size_t own_chars = 0;
    std::size_t own_newlines = 0;
    // Totals over the subtree.
    std::size_t bytes = 0;
    std::size_t chars = 0;
    std::size_t newlines = 0;
    std::size_t count = 0;

    Node(std::string text, std::uint64_t prio)
        : chunk(std::move(text)),
          priority(prio),
          own_chars(count_chars(chunk)),
          own_newlines(count_newlines(chunk)) {}
};

namespace {

using Node = Rope::Node;
using NodePtr = std::unique_ptr<Node>;

std::size_t bytes_of(const NodePtr& n) { return n ? n->bytes : 0; }
std::size_t chars_of(const NodePtr& n) { return n ? n->chars : 0; }
std::size_t newlines_of(const NodePtr& n) { return n ? n->newlines : 0; }
std::size_t count_of(const NodePtr& n) { return n ? n->count : 0; }

void update(Node& n) {
    n.bytes = n.chunk.size() + bytes_of(n.left) + bytes_of(n.right);
    n.chars = n.own_chars + chars_of(n.left) + chars_of(n.right);
    n.newlines = n.own_newlines + newlines_of(n.left) + newlines_of(n.right);
    n.count = 1 + count_of(n.left) + count_of(n.right);
}

void update_all(Node* n) {
    if (!n) return;
    update_all(n->left.get());
    update_all(n->right.get());
    update(*n);
}

NodePtr merge(NodePtr a, NodePtr b) {
    if (!a) return b;
    if (!b) return a;
    if (a->priority >= b->priority) {
        a->right = merge(std::move(a->right), std::move(b));
        update(*a);
        return a;
    }
    b->left = merge(std::move(a), std::move(b->left));
    update(*b);
    return b;
}

// Splits off the first `k` chunks.
std::pair<NodePtr, NodePtr> split(NodePtr n, std::size_t k) {
    if (!n) return {};
    const std::size_t lc = count_of(n->left);
    if (k <= lc) {
        auto [a, b] = split(std::move(n->left), k);
        n->left = std::move(b);
        update(*n);
        return {std::move(a), std::move(n)};
    }
    auto [a, b] = split(std::move(n->right), k - lc - 1);
    n->right = std::move(a);
    update(*n);
    return {std::move(n), std::move(b)};
}

NodePtr clone(const NodePtr& n) {
    if (!n) return nullptr;
    auto c = std::make_unique<Node>(std::string(), n->priority);
    c->chunk = n->chunk;
    c->own_chars = n->own_chars;
    c->own_newlines = n->own_newlines;
    c->left = clone(n->left);
    c->right = clone(n->right);
    update(*c);
    return c;
}

// Appends the bytes [start, end) that lie in the subtree `n`, whose first
// byte is at offset `base`.
void collect_range(const Node* n, std::size_t base, std::size_t start, std::size_t end,
                   std::string& out) {
    if (!n) return;
    const std::size_t c_start = base + bytes_of(n->left);
    const std::size_t c_end = c_start + n->chunk.size();
    if (start < c_start) collect_range(n->left.get(), base, start, end, out);
    if (start < c_end && end > c_start) {
        const std::size_t from = std::max(start, c_start) - c_start;
        const std::size_t to = std::min(end, c_end) - c_start;
        out.append(std::string_view(n->chunk).substr(from, to - from));
    }
    if (end > c_end) collect_range(n->right.get(), c_end, start, end, out);
}

std::size_t depth_of(const NodePtr& n) {
    return n ? 1 + std::max(depth_of(n->left), depth_of(n->right)) : 0;
}

// A chunk found by a walk down the tree, with the totals before it.
struct Located {
    const Node* node = nullptr;
    std::size_t index = 0;
    std::size_t byte_start = 0;
    std::size_t char_start = 0;
    std::size_t newline_start = 0;
};

// The chunk selected by `pick`, which sees a node and the totals of its left
// subtree and answers -1 (go left), 0 (this chunk) or 1 (go right).
template <typename Pick>
Located locate(const NodePtr& root, Pick pick) {
    Located loc;
    const Node* n = root.get();
    while (n) {
        const int dir = pick(*n, loc);
        if (dir < 0) {
            n = n->left.get();
            continue;
        }
        loc.index += count_of(n->left);
        loc.byte_start += bytes_of(n->left);
        loc.char_start += chars_of(n->left);
        loc.newline_start += newlines_of(n->left);
        if (dir == 0) {
            loc.node = n;
            return loc;
        }
        loc.index += 1;
        loc.byte_start += n->chunk.size();
        loc.char_start += n->own_chars;
        loc.newline_start += n->own_newlines;
        n = n->right.get();
    }
    return loc;
}

// The chunk holding byte `p` (p < total bytes).
Located locate_byte(const NodePtr& root, std::size_t p) {
    return locate(root, [p](const Node& n, const Located& at) {
        const std::size_t start = at.byte_start + bytes_of(n.left);
        if (p < start) return -1;
        return p < start + n.chunk.size() ? 0 : 1;
    });
}

// The chunk holding character `c` (c < total chars).
Located locate_char(const NodePtr& root, std::size_t c) {
    return locate(root, [c](const Node& n, const Located& at) {
        const std::size_t start = at.char_start + chars_of(n.left);
        if (c < start) return -1;
        return c < start + n.own_chars ? 0 : 1;
    });
}

// The chunk holding the `k`-th line feed, 1-based (k <= total line feeds).
Located locate_newline(const NodePtr& root, std::size_t k) {
    return locate(root, [k](const Node& n, const Located& at) {
        const std::size_t before = at.newline_start + newlines_of(n.left);
        if (k <= before) return -1;
        return k <= before + n.own_newlines ? 0 : 1;
    });
}

template <typename F>
void in_order(const Node* n, F&& f) {
    // The tree is shallow (expected depth O(log n)), so an explicit stack of
    // its height is all the memory a walk needs.
    std::vector<const Node*> stack;
    while (n || !stack.empty()) {
        while (n) {
            stack.push_back(n);
            n = n->left.get();
        }
        n = stack.back();
        stack.pop_back();
        f(*n);
        n = n->right.get();
    }
}

}  // namespace

Rope::Rope() : rng_state_(0x9E3779B97F4A7C15ull) {}

Rope::Rope(std::string_view text) : Rope() { replace_bytes(0, 0, text); }

Rope::Rope(const Rope& other) : root_(clone(other.root_)), rng_state_(other.rng_state_) {}

Rope& Rope::operator=(const Rope& other) {
    if (this != &other) {
        root_ = clone(other.root_);
        rng_state_ = other.rng_state_;
    }
    return *this;
}

Rope::Rope(Rope&& other) noexcept = default;
Rope& Rope::operator=(Rope&& other) noexcept = default;
Rope::~Rope() = default;

std::size_t Rope::len_bytes() const { return bytes_of(root_); }
std::size_t Rope::len_chars() const { return chars_of(root_); }
std::size_t Rope::len_lines() const { return newlines_of(root_) + 1; }
std::size_t Rope::chunk_count() const { return count_of(root_); }
std::size_t Rope::depth() const { return depth_of(root_); }

std::size_t Rope::byte_to_char(std::size_t byte) const {
    if (byte >= len_bytes()) return len_chars();
    const Located loc = locate_byte(root_, byte);
    return loc.char_start + local_byte_to_char(loc.node->chunk, byte - loc.byte_start);
}

std::size_t Rope::char_to_byte(std::size_t ch) const {
    if (ch >= len_chars()) return len_bytes();
    const Located loc = locate_char(root_, ch);
    return loc.byte_start + local_char_to_byte(loc.node->chunk, ch - loc.char_start);
}

std::size_t Rope::byte_to_line(std::size_t byte) const {
    if (byte >= len_bytes()) return newlines_of(root_);
    const Located loc = locate_byte(root_, byte);
    const std::string_view chunk = loc.node->chunk;
    return loc.newline_start + count_newlines(chunk.substr(0, byte - loc.byte_start));
}

std::size_t Rope::line_to_byte(std::size_t line) const {
    if (line == 0) return 0;
    if (line > newlines_of(root_)) return len_bytes();
    const Located loc = locate_newline(root_, line);
    const std::string_view chunk = loc.node->chunk;
    std::size_t k = line - loc.newline_start;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        if (chunk[i] == '\n' && --k == 0) return loc.byte_start + i + 1;
    }
    return len_bytes();  // unreachable while the totals are right
}

void Rope::insert(std::size_t char_index, std::string_view text) {
    const std::size_t at = char_to_byte(char_index);
    replace_bytes(at, at, text);
}

void Rope::remove(std::size_t char_start, std::size_t char_end) {
    if (char_start >= char_end) return;
    replace_bytes(char_to_byte(char_start), char_to_byte(char_end), {});
}

void Rope::replace_bytes(std::size_t start, std::size_t end, std::string_view text) {
    const std::size_t total = len_bytes();
    start = std::min(start, total);
    end = std::clamp(end, start, total);
    if (start == end && text.empty()) return;

    auto next_priority = [this] {
        // xorshift64*: cheap, deterministic per rope.
        rng_state_ ^= rng_state_ >> 12;
        rng_state_ ^= rng_state_ << 25;
        rng_state_ ^= rng_state_ >> 27;
        return rng_state_ * 0x2545F4914F6CDD1Dull;
    };
    auto build = [&](std::string_view s) {
        // Builds a treap over the chunks of `s` in one pass (Cartesian tree
        // construction with a stack holding its right spine).
        std::vector<std::string> pieces = cut_into_chunks(s);
        std::vector<Node*> spine;
        Node* top = nullptr;
        for (auto& piece : pieces) {
            Node* x = new Node(std::move(piece), next_priority());
            Node* last = nullptr;
            while (!spine.empty() && spine.back()->priority < x->priority) {
                last = spine.back();
                spine.pop_back();
            }
            if (last) {
                if (spine.empty()) {
                    top = nullptr;
                } else {
                    (void)spine.back()->right.release();  // now owned by x
                }
                x->left.reset(last);
            }
            if (spine.empty()) {
                top = x;
            } else {
                spine.back()->right.reset(x);
            }
            spine.push_back(x);
        }
        NodePtr result(top);
        update_all(result.get());
        return result;
    };

    if (!root_) {
        root_ = build(text);
        return;
    }

    // The chunks touched by the edit, widened by one whole chunk on each side:
    // they are rebuilt together, so the junctions to the untouched chunks
    // stay where they were, on character boundaries of unchanged bytes.
    const std::size_t count = count_of(root_);
    const std::size_t first = start < total ? locate_byte(root_, start).index : count - 1;
    const std::size_t last = end > 0 ? locate_byte(root_, end - 1).index : 0;
    std::size_t lo = std::min(first, last);
    std::size_t hi = std::max(first, last);
    if (lo > 0) --lo;
    if (hi + 1 < count) ++hi;

    auto [left, rest] = split(std::move(root_), lo);
    auto [middle, right] = split(std::move(rest), hi - lo + 1);

    std::string before;
    std::string after;
    std::size_t off = bytes_of(left);
    in_order(middle.get(), [&](const Node& n) {
        const std::string_view c = n.chunk;
        const std::size_t c_end = off + c.size();
        if (off < start) before.append(c.substr(0, std::min(c_end, start) - off));
        if (c_end > end) {
            const std::size_t from = std::max(off, end);
            after.append(c.substr(from - off));
        }
        off = c_end;
    });
    before.append(text);
    before.append(after);
    middle.reset();

    root_ = merge(merge(std::move(left), build(before)), std::move(right));
}

std::string Rope::to_string() const {
    std::string out;
    out.reserve(len_bytes());
    in_order(root_.get(), [&](const Node& n) { out.append(n.chunk); });
    return out;
}

std::string Rope::slice_bytes(std::size_t start, std::size_t end) const {
    const std::size_t total = len_bytes();
    start = std::min(start, total);
    end = std::clamp(end, start, total);
    std::string out;
    if (start == end) return out;
    out.reserve(end - start);
    collect_range(root_.get(), 0, start, end, out);
    return out;
}

void Rope::for_each_chunk(const std::function<void(std::string_view)>& f) const {
    in_order(root_.get(), [&](const Node& n) { f(n.chunk); });
}

bool Rope::operator==(const Rope& other) const {
    if (len_bytes() != other.len_bytes()) return false;
    return to_string() == other.to_string();
}

}  // namespace tolm_core::rope

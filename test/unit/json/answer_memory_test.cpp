// What one text may cost in records: list elements are counted against the
// reader's bound (`{}` is 2 bytes of text and may be a record of kilobytes),
// and a list's storage is never sized from text that lies outside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "json/fixtures.h"

namespace tellsar::json::testing {
namespace {

// Reads a whole T from `text` with at most `budget` bytes of list elements.
template <class T>
std::string outcome_within(std::string_view text, size_t budget) {
    Reader r(text);
    r.limit_record_bytes(budget);
    T out{};
    auto read = read_record_into(r, T::json_desc(), &out);
    if (read) read = r.finish();
    return read ? "ok" : read.error().text();
}

// The same with the list handed over in batches of two.
std::string streamed_within(std::string_view text, size_t budget) {
    Reader r(text);
    r.limit_record_bytes(budget);
    ListSink sink;
    sink.field = sole_list_field(Statement::json_desc(), list_desc<std::vector<Row>>());
    sink.take = [](void*, const void*, size_t) {};
    sink.batch = 2;
    Statement out{};
    auto read = read_record_streamed(r, Statement::json_desc(), &out, sink);
    if (read) read = r.finish();
    return read ? "ok" : read.error().text();
}

std::string too_large(size_t budget, size_t column) {
    return "Response too large: its records take more than " + std::to_string(budget) +
           " bytes at line 1 column " + std::to_string(column);
}

TEST(AnswerMemory, ListElementsAreCountedAgainstTheBound) {
    constexpr size_t row = sizeof(Row), tree = sizeof(Tree);
    struct Case {
        std::string_view text;
        size_t budget;
        std::string expected;
    };
    const Case cases[] = {
        {R"({"filledRecords":[{},{},{}]})", 3 * row, "ok"},
        // The third element would pass the bound: refused where it begins.
        {R"({"filledRecords":[{},{},{}]})", 3 * row - 1, too_large(3 * row - 1, 24)},
        {R"([[{},{}]])", row, too_large(row, 5)},
        {R"({"filledRecords":[]})", 0, "ok"},
        {R"({"filledRecords":null})", 0, "ok"},
        // Elements of nested lists count too.
        {R"({"kids":[{"kids":[{},{}]}]})", 3 * tree, "ok"},
        {R"({"kids":[{"kids":[{},{}]}]})", 2 * tree, too_large(2 * tree, 21)},
        // Skipped values build nothing.
        {R"({"kids":[],"other":[{},{},{},{}]})", 0, "ok"},
    };
    for (const auto& c : cases) {
        const std::string got = c.text.starts_with(R"({"kids")") ? outcome_within<Tree>(c.text, c.budget)
                                                                 : outcome_within<Statement>(c.text, c.budget);
        EXPECT_EQ(got, c.expected) << c.text << " within " << c.budget;
        if (c.text.starts_with(R"({"filledRecords")")) {
            EXPECT_EQ(streamed_within(c.text, c.budget), c.expected) << c.text << " streamed within " << c.budget;
        }
    }
}

// An allocator that remembers the largest block asked of it, per Tag.
template <class Tag>
struct Largest {
    static inline size_t bytes = 0;
};

template <class T, class Tag>
struct PeakAllocator {
    using value_type = T;
    PeakAllocator() = default;
    template <class U>
    PeakAllocator(const PeakAllocator<U, Tag>&) {}
    T* allocate(size_t n) {
        Largest<Tag>::bytes = std::max(Largest<Tag>::bytes, n * sizeof(T));
        return std::allocator<T>{}.allocate(n);
    }
    void deallocate(T* p, size_t n) { std::allocator<T>{}.deallocate(p, n); }
    template <class U>
    struct rebind {
        using other = PeakAllocator<U, Tag>;
    };
    bool operator==(const PeakAllocator&) const { return true; }
};

struct DetailTag {};
struct HoldingTag {};

struct Detail {
    std::optional<std::string> no;
    static const RecordDesc& json_desc() {
        static constexpr FieldDesc fields[] = {field<&Detail::no>("no")};
        static constexpr RecordDesc desc{"Detail", fields};
        return desc;
    }
};

struct Holding {
    std::optional<std::string> symbol;
    std::optional<std::vector<Detail, PeakAllocator<Detail, DetailTag>>> details;
    static const RecordDesc& json_desc() {
        static constexpr FieldDesc fields[] = {field<&Holding::symbol>("symbol"),
                                               field<&Holding::details>("details")};
        static constexpr RecordDesc desc{"Holding", fields};
        return desc;
    }
};

struct Holdings {
    std::vector<Holding, PeakAllocator<Holding, HoldingTag>> holdings;
    static const RecordDesc& json_desc() {
        static constexpr FieldDesc fields[] = {field<&Holdings::holdings>("holdings")};
        static constexpr RecordDesc desc{"Holdings", fields};
        return desc;
    }
};

TEST(AnswerMemory, AListInsideAnElementIsNotSizedFromTheWholeText) {
    constexpr int kHoldings = 2000;
    std::string text = R"({"holdings":[)";
    for (int i = 0; i < kHoldings; ++i) {
        if (i) text += ',';
        text += R"({"symbol":")" + std::to_string(2330 + i) + R"(","details":[{"no":"1"},{"no":"2"},{"no":"3"}]})";
    }
    text += "]}";
    Largest<DetailTag>::bytes = 0;
    Largest<HoldingTag>::bytes = 0;

    auto r = read_record<Holdings>(text);
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->holdings.size(), size_t{kHoldings});
    EXPECT_EQ(r->holdings.back().symbol, std::to_string(2330 + kHoldings - 1));
    ASSERT_EQ(r->holdings.back().details->size(), 3u);
    EXPECT_EQ(r->holdings.back().details->at(2).no, "3");

    // Three details never ask for room for thousands.
    EXPECT_LE(Largest<DetailTag>::bytes, 8 * sizeof(Detail));
    // The outer list may be sized once from the text left: a few times the text at most.
    EXPECT_GE(Largest<HoldingTag>::bytes, kHoldings * sizeof(Holding));
    EXPECT_LE(Largest<HoldingTag>::bytes, 4 * text.size());
}

}  // namespace
}  // namespace tellsar::json::testing

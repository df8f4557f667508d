#pragma once

#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

#include <QList>

#include "model/SharedBytes.h"
#include "model/SocialLink.h"

// A member's social links, kept in one block: each link's id, then its title and address as packed texts
// (PackedText), each behind its length. Long lists hold a few links for each of hundreds of thousands of
// members, and a QList of links, each with a text of its own, costs about three times as much. Links are
// made when asked for (at(), iteration); equal lists have equal blocks.
class SocialLinkList
{
public:
    // Reads the links one after another; each is made when the iterator is read.
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = SocialLink;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = SocialLink;

        const_iterator() = default;
        SocialLink operator*() const;
        const_iterator &operator++();
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator &) const = default;

    private:
        friend class SocialLinkList;
        explicit const_iterator(const char *at) : m_at(at) {}

        const char *m_at = nullptr;
    };
    using value_type = SocialLink;

    SocialLinkList() = default;
    SocialLinkList(std::initializer_list<SocialLink> links);
    SocialLinkList(
        const QList<SocialLink> &links); // NOLINT(google-explicit-constructor): stands where a QList stood

    bool isEmpty() const { return m_packed.isEmpty(); }
    qsizetype size() const;
    SocialLink at(qsizetype i) const;
    SocialLink first() const
    {
        Q_ASSERT(!isEmpty());
        return *begin();
    }
    const_iterator begin() const { return const_iterator(m_packed.view().data()); }
    const_iterator end() const { return const_iterator(m_packed.view().data() + m_packed.view().size()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    QList<SocialLink> toList() const;

    void append(const SocialLink &link);
    void clear() { m_packed = SharedBytes(); }

    bool operator==(const SocialLinkList &) const = default;

    // The heap block, for memory counts.
    const void *storage() const { return m_packed.storage(); }

    // Builds a list a link at a time from texts already packed (the list decoder's UTF-8), without a
    // SocialLink in between.
    class Builder
    {
    public:
        void clear() { m_block.clear(); }
        void append(qint64 id, std::string_view packedTitle, std::string_view packedURL);
        void append(const SocialLink &link);
        SocialLinkList take() const;

    private:
        friend class SocialLinkList;
        std::string m_block;
    };

private:
    template <typename Block>
    static void appendLink(Block &block, qint64 id, std::string_view packedTitle, std::string_view packedURL);

    SharedBytes m_packed;
};

/*
 * Encodes and decodes the packed block behind SocialLinkList. Each link is a zig-zag varint id
 * followed by two length-prefixed texts. Builder gathers bytes in a std::string, and take() turns
 * them into the list's shared bytes. The iterator walks the block by skipping the same three
 * fields that operator* decodes, so appendLink, operator* and operator++ must stay in step. size()
 * and at() walk from the start, so each costs time linear in the list.
 */
#include "model/SocialLinkList.h"

#include "model/PackedText.h"

namespace {

// Ids are small and sometimes negative: zig-zag, then seven bits a byte, the last byte below 0x80.
template <typename Block>
void appendNumber(Block &block, quint64 value)
{
    // Ten bytes hold any 64-bit value at seven bits a byte, since 64/7 rounds up to 10. Example:
    // 300 is written as 0xAC 0x02.
    char bytes[10];
    int size = 0;
    while (value >= 0x80) {
        bytes[size++] = char((value & 0x7F) | 0x80);
        value >>= 7;
    }
    bytes[size++] = char(value);
    block.append(bytes, size);
}

// Precondition: at points at a number written by appendNumber. The loop stops only at a byte below
// 0x80, and at is left just past it.
quint64 readNumber(const char *&at)
{
    quint64 value = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*at++);
        value |= quint64(byte & 0x7F) << shift;
        if (byte < 0x80)
            return value;
    }
}

quint64 zigZag(qint64 id)
{
    // Maps 0, -1, 1, -2 to 0, 1, 2, 3, so small negative ids stay one byte. id >> 63 is all ones
    // for a negative id and zero otherwise.
    return (quint64(id) << 1) ^ quint64(id >> 63);
}

qint64 unZigZag(quint64 value)
{
    // Inverse of zigZag. Example: 3 gives (3 >> 1) ^ -1 = 1 ^ -1 = -2.
    return qint64(value >> 1) ^ -qint64(value & 1);
}

std::string_view readText(const char *&at)
{
    // The view points into the block itself and is valid only while the block lives.
    const auto length = std::size_t(readNumber(at));
    const std::string_view text(at, length);
    at += length;
    return text;
}

} // namespace

template <typename Block>
void SocialLinkList::appendLink(Block &block, qint64 id, std::string_view packedTitle,
                                std::string_view packedURL)
{
    // This field order (id, title, url) is the one operator* and operator++ read back.
    appendNumber(block, zigZag(id));
    appendNumber(block, packedTitle.size());
    block.append(packedTitle.data(), packedTitle.size());
    appendNumber(block, packedURL.size());
    block.append(packedURL.data(), packedURL.size());
}

SocialLink SocialLinkList::const_iterator::operator*() const
{
    // Reads from a copy of m_at, so dereferencing leaves the iterator where it is.
    const char *at = m_at;
    SocialLink link;
    link.id = unZigZag(readNumber(at));
    const std::string_view title = readText(at);
    link.title = PackedText::unpack(QByteArrayView(title.data(), qsizetype(title.size())));
    const std::string_view url = readText(at);
    link.url = LinkURL::fromPacked(url);
    return link;
}

SocialLinkList::const_iterator &SocialLinkList::const_iterator::operator++()
{
    // Skips the id and both texts without decoding them; the iterator equals end() exactly once
    // the last link's url has been skipped.
    readNumber(m_at);
    readText(m_at);
    readText(m_at);
    return *this;
}

SocialLinkList::SocialLinkList(std::initializer_list<SocialLink> links)
{
    Builder builder;
    for (const SocialLink &link : links)
        builder.append(link);
    *this = builder.take();
}

SocialLinkList::SocialLinkList(const QList<SocialLink> &links)
{
    Builder builder;
    for (const SocialLink &link : links)
        builder.append(link);
    *this = builder.take();
}

qsizetype SocialLinkList::size() const
{
    // Walks every link to count them.
    return qsizetype(std::distance(begin(), end()));
}

SocialLink SocialLinkList::at(qsizetype i) const
{
    Q_ASSERT(i >= 0 && i < size());
    // std::next on a forward iterator steps through every preceding link.
    return *std::next(begin(), i);
}

QList<SocialLink> SocialLinkList::toList() const
{
    return QList<SocialLink>(begin(), end());
}

void SocialLinkList::append(const SocialLink &link)
{
    // The block never changes: appending makes a new one.
    Builder builder;
    // Copies the existing bytes into the builder's string before the new link is added, so each
    // append costs the size of the whole list.
    builder.m_block = m_packed.view();
    builder.append(link);
    *this = builder.take();
}

void SocialLinkList::Builder::append(qint64 id, std::string_view packedTitle, std::string_view packedURL)
{
    appendLink(m_block, id, packedTitle, packedURL);
}

void SocialLinkList::Builder::append(const SocialLink &link)
{
    // Only the title needs packing here, since LinkURL already holds its packed form.
    const QByteArray title = PackedText::pack(link.title);
    append(link.id, std::string_view(title.constData(), std::size_t(title.size())), link.url.packed());
}

SocialLinkList SocialLinkList::Builder::take() const
{
    SocialLinkList list;
    // take() is const and leaves m_block as it is, so the builder can keep appending or be cleared
    // and reused.
    list.m_packed = SharedBytes(m_block);
    return list;
}

#include "model/CompactText.h"

#include "model/PackedText.h"

CompactText::CompactText(const QString &text)
{
    if (text.isEmpty())
        return;
    const QByteArray packed = PackedText::pack(text);
    m_bytes = SharedBytes(std::string_view(packed.constData(), std::size_t(packed.size())));
}

CompactText CompactText::fromUtf8(std::string_view utf8)
{
    // Valid UTF-8 never holds the 0xFF byte that marks the other packed form.
    return CompactText(SharedBytes(utf8));
}

QString CompactText::toString() const
{
    const std::string_view packed = m_bytes.view();
    return PackedText::unpack(QByteArrayView(packed.data(), qsizetype(packed.size())));
}

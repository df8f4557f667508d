/*
 * Packs a QString into shared bytes when constructed and unpacks it again on each toString call.
 * An empty text leaves the bytes default-constructed and packs nothing.
 */
#include "model/CompactText.h"

#include "model/PackedText.h"

CompactText::CompactText(const QString &text)
{
    if (text.isEmpty())
        return;
    const QByteArray packed = PackedText::pack(text);
    m_bytes = SharedBytes(std::string_view(packed.constData(), std::size_t(packed.size())));
}

QString CompactText::toString() const
{
    const std::string_view packed = m_bytes.view();
    return PackedText::unpack(QByteArrayView(packed.data(), qsizetype(packed.size())));
}

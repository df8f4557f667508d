/*
 * Packs texts into bytes and back, choosing per text between UTF-8 and a marked copy of the UTF-16
 * code units.
 */
#include "model/PackedText.h"

#include <cstring>

#include <QStringDecoder>

namespace {

constexpr char kWide = char(0xFF);

} // namespace

QByteArray PackedText::pack(QStringView text)
{
    QByteArray packed;
    append(packed, text);
    return packed;
}

void PackedText::append(QByteArray &packed, QStringView text)
{
    // A text with a lone surrogate is not valid UTF-16, and converting it to UTF-8 would alter it.
    // Such texts keep their raw code units after the 0xFF marker instead.
    if (text.isValidUtf16()) {
        packed.append(text.toUtf8());
        return;
    }
    packed.append(kWide);
    packed.append(reinterpret_cast<const char *>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
}

QString PackedText::unpack(QByteArrayView packed)
{
    if (packed.isEmpty() || packed.front() != kWide)
        return fromUtf8(packed);
    // The length comes from the bytes after the marker. For example, 7 bytes give (7 - 1) / 2 = 3
    // code units.
    QString text(qsizetype((packed.size() - 1) / qsizetype(sizeof(char16_t))), Qt::Uninitialized);
    std::memcpy(text.data(), packed.data() + 1, std::size_t(text.size()) * sizeof(char16_t));
    return text;
}

QString PackedText::fromUtf8(QByteArrayView utf8)
{
    if (Q_LIKELY(!utf8.startsWith("\xEF\xBB\xBF")))
        return QString::fromUtf8(utf8);
    // In one pass, however many marks lead: a member's text may be nothing else.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

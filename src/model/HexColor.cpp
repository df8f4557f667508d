/*
 * Parses a six-digit hexadecimal colour into red, green and blue fractions. It accumulates the
 * digits into one 24-bit value and splits that value by bytes.
 */
#include "model/HexColor.h"

std::optional<RgbColor> parseHexColor(const QString &text)
{
    QStringView hex = QStringView(text).trimmed();
    if (hex.startsWith(QLatin1Char('#')))
        hex = hex.sliced(1);
    // The size is checked after trimming and removing one '#', so "##2563EB" is seven characters
    // long and gives none.
    if (hex.size() != 6)
        return std::nullopt;
    quint32 value = 0;
    for (const QChar c : hex) {
        int digit = -1;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = c.unicode() - '0';
        else if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            digit = c.unicode() - 'a' + 10;
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
            digit = c.unicode() - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + quint32(digit);
    }
    // "2563EB" accumulates to 0x2563EB. Red 0x25 = 37 gives 37/255 ≈ 0.145, green 0x63 = 99 gives
    // ≈ 0.388, and blue 0xEB = 235 gives ≈ 0.922.
    return RgbColor{double((value >> 16) & 0xFF) / 255.0, double((value >> 8) & 0xFF) / 255.0,
                    double(value & 0xFF) / 255.0};
}

/*
 * Decodes a HEIF picture held in memory into a QImage through libheif. read parses the bytes,
 * takes the primary image, checks its size against a side limit and the caller's byte limit,
 * decodes to interleaved RGB or RGBA and wraps the decoded buffer. Each failing step sets m_error
 * and returns a null image; read clears m_error first, so it describes only the last call. The
 * deleters hand each libheif object back to libheif on every return path.
 */
#include "platform/gui/HeifImageReader.h"

#include <algorithm>
#include <memory>

#include <libheif/heif.h>

namespace knackmap::platform {
namespace {

struct ContextDeleter
{
    void operator()(heif_context *context) const { heif_context_free(context); }
};
struct HandleDeleter
{
    void operator()(heif_image_handle *handle) const { heif_image_handle_release(handle); }
};
struct OptionsDeleter
{
    void operator()(heif_decoding_options *options) const { heif_decoding_options_free(options); }
};

// QImage's cleanup function: its argument is the heif_image passed along with the pixels.
void releaseImage(void *image)
{
    heif_image_release(static_cast<heif_image *>(image));
}

// The largest side libheif is to accept. The memory the decoded pixels may take is the caller's limit,
// checked once the picture's size is known.
constexpr int kMaximumSide = 32768;

} // namespace

bool HeifImageReader::canRead(const QByteArray &head)
{
    // Heads shorter than 12 bytes are refused before libheif sees them; longer ones are cut to 64
    // bytes for the check.
    if (head.size() < 12)
        return false;
    const int length = int(std::min<qsizetype>(head.size(), 64));
    return heif_check_filetype(reinterpret_cast<const uint8_t *>(head.constData()), length) ==
           heif_filetype_yes_supported;
}

QImage HeifImageReader::read(const QByteArray &data, qint64 allocationLimitBytes)
{
    m_error.clear();
    const std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context) {
        m_error = QStringLiteral("out of memory");
        return {};
    }
    // Set before reading, so a picture that declares a larger side fails while parsing, before any
    // pixel is decoded.
    heif_context_set_maximum_image_size_limit(context.get(), kMaximumSide);
    // `data` outlives the context, so libheif may read it in place.
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), data.constData(),
                                                                  size_t(data.size()), nullptr);
    if (error.code != heif_error_Ok) {
        m_error = QString::fromUtf8(error.message);
        return {};
    }
    heif_image_handle *rawHandle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &rawHandle);
    if (error.code != heif_error_Ok) {
        m_error = QString::fromUtf8(error.message);
        return {};
    }
    const std::unique_ptr<heif_image_handle, HandleDeleter> handle(rawHandle);

    const qint64 width = heif_image_handle_get_width(handle.get());
    const qint64 height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0) {
        m_error = QStringLiteral("empty picture");
        return {};
    }
    // Counted as four bytes a pixel in 64 bits: 8000 × 6000 needs 192,000,000 bytes and is refused
    // under a 128 MiB limit. RGB pictures decode to three bytes a pixel, so this bounds them from
    // above.
    if (width * height * 4 > allocationLimitBytes) {
        m_error = QStringLiteral("picture too large");
        return {};
    }

    const bool hasAlpha = heif_image_handle_has_alpha_channel(handle.get());
    const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    options->ignore_transformations = 0; // rotation and mirroring are applied
    heif_image *rawImage = nullptr;
    error = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                              hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                              options.get());
    if (error.code != heif_error_Ok || !rawImage) {
        m_error = QString::fromUtf8(error.message);
        return {};
    }
    int stride = 0;
    const uint8_t *pixels = heif_image_get_plane_readonly(rawImage, heif_channel_interleaved, &stride);
    // The size is taken from the decoded plane itself, the one the QImage is built on.
    const int decodedWidth = heif_image_get_width(rawImage, heif_channel_interleaved);
    const int decodedHeight = heif_image_get_height(rawImage, heif_channel_interleaved);
    if (!pixels || decodedWidth <= 0 || decodedHeight <= 0) {
        // Nothing owns the decoded image yet, so it is released here.
        heif_image_release(rawImage);
        m_error = QStringLiteral("no pixels");
        return {};
    }
    // The image keeps libheif's buffer (no copy of a picture that may be large) and frees it when done.
    return QImage(pixels, decodedWidth, decodedHeight, stride,
                  hasAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888, releaseImage, rawImage);
}

} // namespace knackmap::platform

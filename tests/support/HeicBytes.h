#pragma once

#include <QByteArray>
#include <QImage>

#include <libheif/heif.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace testsupport {

// A HEIC file of the picture, encoded at test time through libheif (HEVC by its built-in x265), with
// the orientation (EXIF numbering, 1 = upright) written as rotation and mirror boxes, as phones do.
// Empty when this libheif has no HEVC encoder.
inline QByteArray heicBytes(const QImage &picture, int orientation = 1)
{
#ifdef __SANITIZE_ADDRESS__
    // x265 loses a little each time an encoder opens. Only this helper encodes, so what it allocates
    // while encoding is not counted; what the application's decoder loses still is.
    __lsan::ScopedDisabler notCounted;
#endif
    QByteArray bytes;
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
        heif_context_free(context);
        return bytes;
    }
    heif_encoder_set_lossy_quality(encoder, 92);

    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    heif_image *image = nullptr;
    heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y)
        memcpy(plane + qsizetype(y) * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);

    heif_encoding_options *options = heif_encoding_options_alloc();
    options->image_orientation = heif_orientation(orientation);
    const bool encoded =
        heif_context_encode_image(context, image, encoder, options, nullptr).code == heif_error_Ok;
    heif_encoding_options_free(options);
    heif_image_release(image);
    heif_encoder_release(encoder);

    if (encoded) {
        heif_writer writer{};
        writer.writer_api_version = 1;
        writer.write = [](heif_context *, const void *data, size_t size, void *userdata) {
            static_cast<QByteArray *>(userdata)->append(static_cast<const char *>(data), qsizetype(size));
            return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
        };
        heif_context_write(context, &writer, &bytes);
    }
    heif_context_free(context);
    return bytes;
}

} // namespace testsupport

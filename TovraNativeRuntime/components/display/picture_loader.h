// Loads the pictures of avatars and images: a file: URL of a regular file of at most 32 MiB
// (read without blocking), a data: URL of at most as many bytes, or http(s) through QNetworkAccessManager with a 32 MiB cap and a
// 15 s time-out; decoded on the thread pool under QImageReader's allocation limit. Anything
// else, and every failure, gives a null image. Main thread.
#pragma once

#include <QImage>
#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::native {

inline constexpr int kPictureTimeoutMs = 15000;
// QImageReader's limit on the memory one decoded picture may take, in MiB.
inline constexpr int kPictureDecodeLimitMiB = 128;

// done runs on the main thread, once, unless receiver was destroyed first.
void loadPicture(const std::string &src, QObject *receiver, std::function<void(QImage)> done);
// The bytes of a data: URL as dataURLPayload (data_url_rules.h) reads them, in the toolkit's
// array; none where it gives none.
std::optional<QByteArray> dataURLBytes(std::string_view url);
// Decodes picture bytes under the allocation limit; null on failure. Any thread.
QImage decodePicture(const QByteArray &bytes);

} // namespace tovra::native

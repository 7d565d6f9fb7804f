// File names as the system holds them: bytes. A name that is not valid UTF-8
// (a GBK or Latin-1 name from an old archive) must reach the system calls and
// the converter's arguments with its own bytes, but Qt's own conversion
// replaces such bytes and never gives them back. Here each byte that is not
// part of valid UTF-8 travels inside a QString as one lone surrogate,
// U+DC80..U+DCFF, and comes back out as that byte.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Bytes to a path; every byte sequence round-trips through NativePath.
QString PathFromNative(QByteArrayView bytes);
// A path to the bytes the system calls take.
QByteArray NativePath(const QString& path);
// The path as a person reads it: the bytes that are not UTF-8 shown as U+FFFD.
QString DisplayPath(const QString& path);
// Whether the path carries bytes that are not UTF-8 (Qt's own file classes
// would lose them).
bool HasForeignBytes(const QString& path);

// An absolute, clean form of path (no "." or "..", no double separators),
// made without asking the file system, so foreign bytes survive.
QString AbsolutePath(const QString& path);

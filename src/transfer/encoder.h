// The binary-file encoder: turns a binary file of the binary area into the
// encoded file (RADIX 95, or CODEX v1.12D with /C) in the request's scratch
// directory, framed by its first and end frame lines.
#pragma once

namespace tolbek {

struct Server;

/// Encodes settings.binaryDir + request.subPath into baseName + ".R95" or
/// ".CDX" and puts that name into request.fileSpec. When the source cannot
/// be read in full, it says so on the console and leaves no encoded file.
void encodeBinaryFile(Server& server);

}  // namespace tolbek

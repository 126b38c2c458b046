#ifndef TELD_UTILITY_H_
#define TELD_UTILITY_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

namespace teld {

// "S-1-" and the upper-case SHA-256 of the platform id followed by the login
// name; empty when there is no platform id.
std::string getUUID(const std::string& platformId, const std::string& userName);

std::string sha256Hex(const std::string& bytes);
// A new random UUID in upper-case 8-4-4-4-12 form.
std::string newUuidText();
// Full Unicode upper-case mapping of UTF-8 text, independent of the locale.
std::string upperCase(const std::string& text);
// UTF-8 with every ill-formed sequence replaced by U+FFFD.
std::string validUtf8(const std::string& bytes);

// Compact JSON text; nothing when the writer fails.
std::optional<std::string> jsonString(const Json::Value& value);
// Any JSON value at the top level; on failure the description goes to error.
// Input the reader throws on (nesting beyond 1000 levels) fails the same way,
// with the line "[Teld] parseJson() : refused: " and the reader's message.
std::optional<Json::Value> parseJson(const std::string& text,
                                     std::string* error = nullptr);
// The value when it is a JSON integer in the signed 64-bit range.
std::optional<int64_t> jsonInteger(const Json::Value& value);

// Local time as "yyyy-MM-dd HH:mm:ss:SSS" and the UTC offset in extended
// form ("+05:30", "Z" at offset zero).
std::string formatEventTime(std::chrono::system_clock::time_point when);
// Shortest decimal text that reads back as the same double, ".0" on whole
// numbers.
std::string formatSeconds(double seconds);
// A secret for a log line: whether it is set, never its characters.
std::string maskSecret(const std::string& secret);

bool pathExists(const std::string& path);
bool isDirectory(const std::string& path);
// True at once when anything exists at the path.
bool createDirectory(const std::string& path, bool withIntermediateDirectories);
// Writes "remove file failed, ..." to standard output on failure.
bool removeFile(const std::string& path);
// 0 (with a line on standard output) when nothing exists at the path.
uint64_t getFileSize(const std::string& path);
// A regular file's bytes, at most maxBytes of them. A symbolic link, anything
// but a regular file (a FIFO is never waited on) and a larger file are
// refused, with the reason in error.
std::optional<std::string> readFile(const std::string& path, size_t maxBytes,
                                    std::string* error = nullptr);
// Replaces the file through a temporary file and a rename, so a crash never
// leaves it truncated.
bool writeFileReplacing(const std::string& path, const std::string& content,
                        std::string* error = nullptr);
// Moves a file; fails when the destination exists.
bool moveFile(const std::string& from, const std::string& to,
              std::string* error);
// Entry names in the order the system returns them.
std::optional<std::vector<std::string>> listDirectory(const std::string& path);
std::string lastPathComponent(const std::string& path);
// A regular file (not a link to one) whose extension is "json" in any case
// and whose path does not name the settings file.
bool isLogFileCandidate(const std::string& path);

}  // namespace teld

#endif  // TELD_UTILITY_H_

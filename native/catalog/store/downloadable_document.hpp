#pragma once

// The document the catalog keeps for each downloadable file of an object (`downloadables.payload`,
// compact JSON, members sorted by name), as a sync builds it from the service's answer: the names
// of its members and of the documents inside it, for the sync that writes it and for every reader.
//
//   {"download": {"scheme", "id" | "name"}, "fileName", "kind": {"contents"?, "type"},
//    "numericObjectId", "objectId", "pack", "producer", "size", "updatedAt"}
//
// An archive's "contents" are {"files": [{"path", "size"}…], "status": "available"} once listed,
// {"status": "unavailable"} while not known.

namespace qb::catalog::downloadable_document {

inline constexpr char kDownload[] = "download";
inline constexpr char kFileName[] = "fileName";
inline constexpr char kKind[] = "kind";
inline constexpr char kNumericObjectId[] = "numericObjectId";
inline constexpr char kObjectId[] = "objectId";
inline constexpr char kPack[] = "pack";
inline constexpr char kProducer[] = "producer";
inline constexpr char kSize[] = "size";
inline constexpr char kUpdatedAt[] = "updatedAt";

// How the service hands the file out: a scheme and the file's id, or an archive's name.
inline constexpr char kScheme[] = "scheme";
inline constexpr char kId[] = "id";
inline constexpr char kName[] = "name";
inline constexpr char kArchiveIdScheme[] = "archive_id";
inline constexpr char kArchiveNameScheme[] = "archive_name";
inline constexpr char kFileIdScheme[] = "file_id";
inline constexpr char kPdfOriginalScheme[] = "pdf_original";

// What the file is: an archive, whose contents may be listed, or a plain file.
inline constexpr char kType[] = "type";
inline constexpr char kArchiveType[] = "archive";
inline constexpr char kFileType[] = "file";
inline constexpr char kContents[] = "contents";
inline constexpr char kStatus[] = "status";
inline constexpr char kAvailable[] = "available";
inline constexpr char kUnavailable[] = "unavailable";
inline constexpr char kFiles[] = "files";
inline constexpr char kPath[] = "path";  // of a listed file, beside its "size"

}  // namespace qb::catalog::downloadable_document

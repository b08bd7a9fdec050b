#pragma once

#include "catalog/store/catalog_connection.hpp"
#include "core/result.hpp"

namespace qb::catalog {

// The figures of each object's files, kept in the table `object_file_figures`, one row per numeric
// object id and producer: the count of its file rows filed under that producer (`file_count`), the
// sum of their sizes (`size_sum`) and how many of them the sum cannot speak for (`odd_files`: a
// size that is neither an integer of usual magnitude nor missing, or a producer, object id or file
// name that is not text), and the count of synced files filed under that producer whose object id
// and file name are those of one of the object's files (`synced_count`). A filtered producer list
// adds up the rows of its matching objects instead of reading every matching file.
//
// The synced counts add up to the list's only while no two file rows share an object id and file
// name (a synced file would then count once per such row): `file_key_sharing` holds how many file
// rows share theirs with an earlier one, zero in a catalog the index writer keeps.
//
// Triggers on `downloadables` and `synced_files` keep both current whoever writes. A catalog
// written before the tables existed gets them, filled, on its next writing open. Part of the
// schema's tables, not of its version: older builds read and write such a catalog unchanged, and
// its triggers keep counting for them. Call after the size column exists.
Status ensure_object_file_figures(const CatalogConnection& connection);

// Whether the catalog already has the tables. A read-only connection to a catalog that no writer
// has opened since they were introduced must read the files instead.
Result<bool> has_object_file_figures(const CatalogConnection& connection);

}  // namespace qb::catalog

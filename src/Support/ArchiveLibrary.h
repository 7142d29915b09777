/*
 * Declares a table with one pointer for each libarchive function in use, and the accessor that
 * hands it out. The libarchive headers supply types only, so including this adds no link-time need
 * for the library. A new function needs a field here and a matching bind line where the table is
 * filled.
 */
#pragma once

#include <archive.h>
#include <archive_entry.h>

namespace pellox {

// The libarchive calls of the diagnostic bundles and the MCP bundle installer,
// opened at the first archive written or read rather than at start-up (it
// brings five more libraries). The first call throws LibraryUnavailable
// when the library cannot be opened.
struct ArchiveLibrary {
    // decltype does not evaluate its operand, so the function is named without being linked. The
    // leading :: is needed because the field has the same name as the function.
    decltype(&::archive_entry_copy_hardlink) archive_entry_copy_hardlink;
    decltype(&::archive_entry_copy_pathname) archive_entry_copy_pathname;
    decltype(&::archive_entry_filetype) archive_entry_filetype;
    decltype(&::archive_entry_free) archive_entry_free;
    decltype(&::archive_entry_hardlink) archive_entry_hardlink;
    decltype(&::archive_entry_new) archive_entry_new;
    decltype(&::archive_entry_pathname) archive_entry_pathname;
    decltype(&::archive_entry_pathname_utf8) archive_entry_pathname_utf8;
    decltype(&::archive_entry_perm) archive_entry_perm;
    decltype(&::archive_entry_set_filetype) archive_entry_set_filetype;
    decltype(&::archive_entry_set_mtime) archive_entry_set_mtime;
    decltype(&::archive_entry_set_pathname_utf8) archive_entry_set_pathname_utf8;
    decltype(&::archive_entry_set_perm) archive_entry_set_perm;
    decltype(&::archive_entry_set_size) archive_entry_set_size;
    decltype(&::archive_entry_size) archive_entry_size;
    // Ask this before trusting archive_entry_size: an entry may carry no size, and the size then
    // reads as 0.
    decltype(&::archive_entry_size_is_set) archive_entry_size_is_set;
    decltype(&::archive_entry_symlink) archive_entry_symlink;
    // The text belongs to the archive handle, so copy it before the handle is freed.
    decltype(&::archive_error_string) archive_error_string;
    // The block returned lies in the library's own buffer and lasts only until the next read from
    // that archive.
    decltype(&::archive_read_data_block) archive_read_data_block;
    decltype(&::archive_read_free) archive_read_free;
    decltype(&::archive_read_new) archive_read_new;
    decltype(&::archive_read_next_header) archive_read_next_header;
    decltype(&::archive_read_open_filename) archive_read_open_filename;
    decltype(&::archive_read_support_format_zip) archive_read_support_format_zip;
    decltype(&::archive_set_error) archive_set_error;
    decltype(&::archive_write_close) archive_write_close;
    decltype(&::archive_write_data) archive_write_data;
    decltype(&::archive_write_data_block) archive_write_data_block;
    decltype(&::archive_write_disk_new) archive_write_disk_new;
    decltype(&::archive_write_disk_set_options) archive_write_disk_set_options;
    decltype(&::archive_write_finish_entry) archive_write_finish_entry;
    // Freeing also closes an archive still open; calling archive_write_close first lets a failure
    // of the final writes be seen separately.
    decltype(&::archive_write_free) archive_write_free;
    decltype(&::archive_write_header) archive_write_header;
    decltype(&::archive_write_new) archive_write_new;
    decltype(&::archive_write_open) archive_write_open;
    decltype(&::archive_write_set_bytes_in_last_block) archive_write_set_bytes_in_last_block;
    decltype(&::archive_write_set_format_zip) archive_write_set_format_zip;
    decltype(&::archive_write_zip_set_compression_deflate) archive_write_zip_set_compression_deflate;
};

// The reference stays the same on each successful call, so callers may keep it instead of asking
// again.
const ArchiveLibrary &libarchive();

} // namespace pellox

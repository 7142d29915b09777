/*
 * Fills a table of libarchive function pointers on first use and returns the same table from then
 * on. Callers reach the library through this table, so no libarchive function is called by name
 * here.
 */
#include "Support/ArchiveLibrary.h"

#include "Support/OnDemandLibrary.h"

namespace pellox {

const ArchiveLibrary &libarchive()
{
    // Initialisation of a local static runs once even when several threads arrive together; the
    // others wait for it. If it throws, the table counts as not initialised and the next call
    // tries again.
    static const ArchiveLibrary loaded = [] {
        // Static as well, so that the library object outlives this lambda: the pointers bound
        // below are used long after it returns.
        static OnDemandLibrary library("libarchive.so.13");
        // The pointers have no default values and are indeterminate until bound, so every field of
        // the struct needs its own line below. A field added without one would be called through a
        // garbage address.
        ArchiveLibrary loaded;
        // The symbol name is plain text that the compiler does not compare with the field. A
        // mismatched pair would still build and then call the wrong function.
        library.bind(loaded.archive_entry_copy_hardlink, "archive_entry_copy_hardlink");
        library.bind(loaded.archive_entry_copy_pathname, "archive_entry_copy_pathname");
        library.bind(loaded.archive_entry_filetype, "archive_entry_filetype");
        library.bind(loaded.archive_entry_free, "archive_entry_free");
        library.bind(loaded.archive_entry_hardlink, "archive_entry_hardlink");
        library.bind(loaded.archive_entry_new, "archive_entry_new");
        library.bind(loaded.archive_entry_pathname, "archive_entry_pathname");
        library.bind(loaded.archive_entry_pathname_utf8, "archive_entry_pathname_utf8");
        library.bind(loaded.archive_entry_perm, "archive_entry_perm");
        library.bind(loaded.archive_entry_set_filetype, "archive_entry_set_filetype");
        library.bind(loaded.archive_entry_set_mtime, "archive_entry_set_mtime");
        library.bind(loaded.archive_entry_set_pathname_utf8, "archive_entry_set_pathname_utf8");
        library.bind(loaded.archive_entry_set_perm, "archive_entry_set_perm");
        library.bind(loaded.archive_entry_set_size, "archive_entry_set_size");
        library.bind(loaded.archive_entry_size, "archive_entry_size");
        library.bind(loaded.archive_entry_size_is_set, "archive_entry_size_is_set");
        library.bind(loaded.archive_entry_symlink, "archive_entry_symlink");
        library.bind(loaded.archive_error_string, "archive_error_string");
        library.bind(loaded.archive_read_data_block, "archive_read_data_block");
        library.bind(loaded.archive_read_free, "archive_read_free");
        library.bind(loaded.archive_read_new, "archive_read_new");
        library.bind(loaded.archive_read_next_header, "archive_read_next_header");
        library.bind(loaded.archive_read_open_filename, "archive_read_open_filename");
        // Zip is the one read format bound here, so a reader set up through this table recognises
        // no other archive type.
        library.bind(loaded.archive_read_support_format_zip, "archive_read_support_format_zip");
        library.bind(loaded.archive_set_error, "archive_set_error");
        library.bind(loaded.archive_write_close, "archive_write_close");
        library.bind(loaded.archive_write_data, "archive_write_data");
        library.bind(loaded.archive_write_data_block, "archive_write_data_block");
        library.bind(loaded.archive_write_disk_new, "archive_write_disk_new");
        library.bind(loaded.archive_write_disk_set_options, "archive_write_disk_set_options");
        library.bind(loaded.archive_write_finish_entry, "archive_write_finish_entry");
        library.bind(loaded.archive_write_free, "archive_write_free");
        library.bind(loaded.archive_write_header, "archive_write_header");
        library.bind(loaded.archive_write_new, "archive_write_new");
        // This opening call takes callbacks rather than a file name, so the caller decides where
        // the archive's bytes go.
        library.bind(loaded.archive_write_open, "archive_write_open");
        library.bind(loaded.archive_write_set_bytes_in_last_block, "archive_write_set_bytes_in_last_block");
        library.bind(loaded.archive_write_set_format_zip, "archive_write_set_format_zip");
        library.bind(loaded.archive_write_zip_set_compression_deflate, "archive_write_zip_set_compression_deflate");
        return loaded;
    }();
    return loaded;
}

} // namespace pellox

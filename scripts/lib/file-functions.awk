# Shared by both halves of scripts/check-file-steps (the sources and the
# objects): the functions that reach a file by a path string. A folder below
# a base can be swapped for a link at any moment after the scan, so each of
# these walks the path again and may land outside the base; the held way is
# a descriptor of the folder and a name.
#
# fileFunctions() fills
#   steps[NS]     the path functions of namespace NS as written in code
#                 (platform/, base/, profile/ and engine/run/CopyTemporary.h,
#                 which does what its callers' paths say: they are checked)
#   pathClasses   classes of platform/ whose objects open by path
#   members       methods of the file objects of base/KrFile.h that act on
#                 the path in their FileName
#   libc          the C library's path calls, by symbol
#   zipPath       libzip's path forms
#   qtFile        Qt's file classes
# and, for the objects, byPath[QUALIFIED] = 1 for a function that counts
# when it takes a path (a QString or QByteArray by reference) and
# always[QUALIFIED] = 1 for one that counts in every form (it acts on a
# path it was given before, or makes an object that does).
function fileFunctions(    ns, n, i, w) {
    steps["platform"] = "deleteFile|moveFile|renameNoReplace|createDirectory|forceDirectories|removeDirectory" \
        "|setAttributes|setFileTimes|copyFile|createUnnamedFile|linkUnnamedFile|deleteItem|writeSecurity" \
        "|openForAppend|writeFileDurably|copyAsFreshPrivateFile|overwriteInPlace|overwriteWithinSector|openFile|openFileDevice" \
        "|statPath|statTarget|getAttributes|readSecurity|aclSupport|readWholeFile|isSpecialFile" \
        "|mayEnterDirectory|resolvedPath|holdItem|openOwnFile"
    steps["SysUtilsW"] = "DeleteFileW|RemoveDirW|FileSetAttrW|RenameFileW|FileExistsW|DirectoryExistsW"
    steps["Krutils"] = "MoveFileLong|MoveFileWithRetry|ClearFileAttributes|CopyFileTimes|SetFileTimes|DeleteOldestFiles" \
        "|GetFileSizeAndTime|DirectoryExistsW|CanOpenForReading"
    steps["WqFileOp"] = "DeleteToRecycleBin"
    steps["HandleFile"] = "CreateAlways|OpenByMode"
    steps["KrFileCopy"] = "CopyFile"
    steps["KrFileSecurity"] = "WriteSecurity|ReadSecurity|ReadSecurityInfo"
    steps["WinFile64"] = "ForceDirs"
    steps["KrAppleDouble"] = "AfpStreamsToAppleDouble|AppleDoubleToAfpStreams"
    steps["SyncFileStuff"] = "ForceFolders|PruneFileVersions|ClearArchiveAttribute|CopyFileStatus|FolderExists|FolderExistsW"
    steps["CopyTemporary"] = "Create|Reserve|CreateUnnamed|Commit|SweepFolder"
    # Objects that open their file by path once made (or list a folder by it).
    pathClasses = "platform::(ReplacementFile|DurableFile|NamedFile|FileUpdateLock|DirReader)" \
        "|WqFileOp::TWqFileOperation|WinFile64::NewWinFile"
    # tWinFile64 and tHandleFile read, delete, rename, create, open and set
    # attributes and security by the path in their FileName.
    members = "Delete|Rename|Rewrite|OpenReadWrite|OpenBackupSemantics|SetAttributes|ClearProtection|WriteSecurity" \
        "|GetStat|OpenRead|OpenReadWithStatus"
    libcNames = "open|open64|openat|openat64|__open_2|__openat_2|creat|creat64|fopen|fopen64|freopen|freopen64" \
        "|tmpfile|tmpnam|tempnam|unlink|unlinkat|rmdir|remove|rename|renameat|renameat2|link|linkat|symlink" \
        "|symlinkat|readlink|readlinkat|__readlink_chk|__readlinkat_chk|realpath|__realpath_chk" \
        "|canonicalize_file_name|chmod|lchmod|fchmodat|chown|lchown|fchownat|truncate|truncate64|mkdir|mkdirat" \
        "|mkfifo|mkfifoat|mknod|mknodat|mkstemp|mkstemp64|mkstemps|mkostemp|mkdtemp|stat|stat64|lstat|lstat64" \
        "|fstatat|fstatat64|__xstat|__xstat64|__lxstat|__lxstat64|__fxstatat|__fxstatat64|statx|statfs|statfs64" \
        "|statvfs|statvfs64|access|faccessat|euidaccess|eaccess|utime|utimes|lutimes|futimesat|utimensat" \
        "|opendir|scandir|ftw|nftw|chdir|chroot|setxattr|lsetxattr|getxattr|lgetxattr|listxattr|llistxattr" \
        "|removexattr|lremovexattr|name_to_handle_at"
    n = split(libcNames, w, "|")
    for (i = 1; i <= n; i++) libc[w[i]] = 1
    zipPath = "zip_open|zip_source_file|zip_source_file_create"
    qtFile = "QFile|QSaveFile|QDir|QFileInfo|QDirIterator|QDirListing|QTemporaryFile|QTemporaryDir|QLockFile" \
        "|QStorageInfo|QFileSystemWatcher|QSettings"

    for (ns in steps) {
        n = split(steps[ns], w, "|")
        for (i = 1; i <= n; i++) byPath[ns "::" w[i]] = 1
    }
    byPath["platform::DurableFile::open"] = 1
    byPath["platform::ReplacementFile::create"] = 1
    byPath["platform::FileUpdateLock::lock"] = 1
    byPath["platform::NamedFile::NamedFile"] = 1
    byPath["platform::DirReader::open"] = 1
    byPath["platform::FileDevice::openFile"] = 1
    always["platform::NamedFile::open"] = 1
    always["WqFileOp::TWqFileOperation"] = 1
    always["WinFile64::NewWinFile"] = 1
    n = split(members, w, "|")
    for (i = 1; i <= n; i++) {
        always["HandleFile::tHandleFile::" w[i]] = 1
        always["WinFile64::tWinFile64::" w[i]] = 1
    }
}

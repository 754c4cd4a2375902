"""Reads NUP package files: superblock and table-of-contents checks, package records, folder
walks and verified file contents (stored or Zstandard)."""

import hashlib
import os
import shutil
import struct
import subprocess

NO_FOLDER = 0xFFFFFFFF
MAX_TOC = 268435456
MAX_DEPTH = 64
CHUNK = 1 << 20


class NupError(Exception):
    """A package file that cannot be read; the text is what the player sees."""


def _damaged(text):
    return NupError("the NUP is damaged or incomplete: " + text)


def _unsupported():
    return NupError("this NUP uses a format version or features this reader does not know")


class Package:
    def __init__(self, index, title_id, root, exefs, romfs, version, kind, self_contained):
        self.index = index
        self.title_id = title_id
        self.root = root
        self.exefs = exefs
        self.romfs = romfs
        self.version = version
        self.kind = kind
        self.self_contained = self_contained


class Entry:
    def __init__(self, name, size, offset, stored_size, sha256, compression):
        self.name = name
        self.size = size
        self.offset = offset
        self.stored_size = stored_size
        self.sha256 = sha256
        self.compression = compression


class NupFile:
    """One opened package file. Use as a context manager or call close()."""

    def __init__(self, path):
        self.path = path
        try:
            self._file = open(path, "rb")
        except OSError as error:
            raise NupError(error.strerror or str(error)) from error
        try:
            self._open()
        except BaseException:
            self._file.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self._file.close()

    def _read_at(self, offset, size):
        self._file.seek(offset)
        data = self._file.read(size)
        if len(data) != size:
            raise NupError("unexpected end of file")
        return data

    def _open(self):
        length = os.fstat(self._file.fileno()).st_size
        if length < 128:
            raise NupError("not a NUP package (wrong header)")
        superblock = self._read_at(0, 128)
        if superblock[0:3] != b"NUP":
            raise NupError("not a NUP package (wrong header)")
        if superblock[3] != 1:
            raise _unsupported()
        (header_size,) = struct.unpack_from("<H", superblock, 4)
        (header_again, toc_size) = struct.unpack_from("<QQ", superblock, 8)
        toc_digest = superblock[24:56]
        (blob_offset, total_size, package_count, flags) = struct.unpack_from("<QQII", superblock, 56)
        if header_size < 128 or header_again != header_size:
            raise _damaged("bad superblock")
        if flags != 0:
            raise _unsupported()
        if total_size != length:
            raise _damaged(f"size mismatch: header says {total_size} bytes, file has {length}")
        if (blob_offset > length or blob_offset < toc_size + header_size or toc_size > MAX_TOC
                or blob_offset % 16 != 0):
            raise _damaged("bad TOC or blob bounds")
        if package_count == 0:
            raise _damaged("no packages")
        self.header_sha256 = hashlib.sha256(superblock).hexdigest()
        toc = self._read_at(header_size, toc_size)
        if hashlib.sha256(toc).digest() != toc_digest:
            raise _damaged("TOC SHA-256 mismatch")
        self.toc_sha256 = hashlib.sha256(toc).hexdigest()
        if toc_size < 48 or struct.unpack_from("<I", toc, 0)[0] != 0x01434F54:
            raise _damaged("bad TOC header")
        (toc_packages, folders, files, names_offset, names_size) = struct.unpack_from(
            "<IQQQQ", toc, 4)
        if toc_packages != package_count:
            raise _damaged("package count mismatch")
        files_end = 48 + 64 * package_count + 24 * folders + 80 * files
        if files_end >= 1 << 64:
            raise _damaged("TOC counts overflow")
        if files_end > toc_size or names_offset + names_size > toc_size:
            raise _damaged("TOC tables out of bounds")
        self.toc = toc
        self.size = length
        self.folder_count = folders
        self.file_count = files
        self.folders_offset = 48 + 64 * package_count
        self.files_offset = self.folders_offset + 24 * folders
        self.listing_offset = self.files_offset + 80 * files
        self.names_offset = names_offset
        self.names_size = names_size
        self.packages = [self._package(i) for i in range(package_count)]

    def _package(self, i):
        (title_id, root, exefs, romfs, version, kind, self_contained) = struct.unpack_from(
            "<QIIIIBB", self.toc, 48 + 64 * i)
        if root == NO_FOLDER:
            raise _damaged("package without root")
        if root >= self.folder_count:
            raise _damaged("package refers to a folder that does not exist")
        if self_contained > 1:
            raise _unsupported()
        for folder in (exefs, romfs):
            if folder != NO_FOLDER and folder >= self.folder_count:
                raise _damaged("package refers to a folder that does not exist")
        if kind > 4:
            raise _unsupported()
        return Package(i, title_id, root, None if exefs == NO_FOLDER else exefs,
                       None if romfs == NO_FOLDER else romfs, version, kind, self_contained)

    def identity(self):
        return {"header": self.header_sha256, "toc": self.toc_sha256, "size": self.size}

    def _name(self, offset, length):
        if offset + length > self.names_size:
            raise _damaged("a name is out of bounds")
        start = self.names_offset + offset
        return self.toc[start:start + length].decode("utf-8", errors="replace")

    def _listing(self, folder):
        (_, _, first, count) = struct.unpack_from("<IIII", self.toc,
                                                  self.folders_offset + 24 * folder)
        if self.listing_offset + 4 * (first + count) > len(self.toc):
            raise _damaged("folder listing out of bounds")
        nodes = struct.unpack_from(f"<{count}I", self.toc, self.listing_offset + 4 * first)
        for node in nodes:
            if node >= self.folder_count + self.file_count:
                raise _damaged("folder refers to a missing node")
        return nodes

    def _entry(self, index):
        (name_offset, name_length, size, offset, stored_size) = struct.unpack_from(
            "<IIQQQ", self.toc, self.files_offset + 80 * index)
        base = self.files_offset + 80 * index
        digest = self.toc[base + 32:base + 64]
        compression = self.toc[base + 64]
        name = self._name(name_offset, name_length)
        if compression > 1:
            raise _unsupported()
        if stored_size != 0 and offset + stored_size > self.size:
            raise _damaged(f"{name} points outside the file")
        if compression == 0 and size != stored_size:
            raise _damaged(f"{name}: raw size mismatch")
        return Entry(name, size, offset, stored_size, digest, compression)

    def walk(self, start):
        """The files below a folder as (relative path, Entry), files of a folder first."""
        if start >= self.folder_count:
            raise _damaged("folder refers to a missing node")
        visited = {start}
        stack = [("", start, 0)]
        result = []
        while stack:
            prefix, folder, depth = stack.pop()
            if depth > MAX_DEPTH:
                raise _damaged("folder tree too deep")
            for node in self._listing(folder):
                if node >= self.folder_count:
                    if len(result) >= self.file_count:
                        raise _damaged("too many files listed")
                    entry = self._entry(node - self.folder_count)
                    result.append((prefix + entry.name, entry))
                else:
                    if node in visited:
                        raise _damaged("folder listed twice")
                    visited.add(node)
                    (name_offset, name_length) = struct.unpack_from(
                        "<II", self.toc, self.folders_offset + 24 * node)
                    stack.append((prefix + self._name(name_offset, name_length) + "/", node,
                                  depth + 1))
        return result

    def stream(self, entry, sink):
        """Hands the content to sink() in pieces; checks its size and SHA-256."""
        digest = hashlib.sha256()
        produced = 0

        def take(piece):
            nonlocal produced
            produced += len(piece)
            if produced > entry.size:
                raise _damaged(f"{entry.name}: size mismatch after decompression")
            digest.update(piece)
            sink(piece)

        if entry.size or entry.stored_size:
            if entry.compression == 0:
                self._file.seek(entry.offset)
                left = entry.stored_size
                while left:
                    piece = self._file.read(min(CHUNK, left))
                    if not piece:
                        break
                    left -= len(piece)
                    take(piece)
            else:
                _decompress(self._file, entry, take)
        if produced != entry.size:
            raise _damaged(f"{entry.name}: size mismatch after decompression")
        if digest.digest() != entry.sha256:
            raise _damaged(f"{entry.name}: SHA-256 mismatch")


def _decompress(file, entry, take):
    try:
        import zstandard
    except ImportError:
        zstandard = None
    file.seek(entry.offset)
    if zstandard is not None:
        decoder = zstandard.ZstdDecompressor().decompressobj()
        left = entry.stored_size
        try:
            while left and not decoder.eof:
                piece = file.read(min(CHUNK, left))
                if not piece:
                    break
                left -= len(piece)
                out = decoder.decompress(piece)
                if out:
                    take(out)
        except zstandard.ZstdError as error:
            raise NupError(f"zstd: {error}") from error
        return
    # Without the Python module the system's zstd program decodes the stored bytes.
    program = shutil.which("zstd")
    if program is None:
        raise NupError("zstd: no Zstandard decoder is installed")
    stored = file.read(entry.stored_size)
    done = subprocess.run([program, "-d", "-c", "-q"], input=stored, capture_output=True,
                          check=False)
    if done.returncode != 0:
        raise NupError("zstd: " + done.stderr.decode("utf-8", "replace").strip())
    for start in range(0, len(done.stdout), CHUNK):
        take(done.stdout[start:start + CHUNK])

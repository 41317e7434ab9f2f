// Framework memory services: reference-counted memory blocks and their pool, image
// surfaces and their pool, image utilities and the memory stream. Provided by libKtFramework.
#ifndef KT_MEMORY_H
#define KT_MEMORY_H

#include "KtCommon.h"
#include "KtExport.h"
#include "KtPoints.h"
#include "KtUnknown.h"

// A block of bytes from a pool. It returns to its pool when the last reference goes.
// Thread safety: Lock/UnLock may be called by several holders in turn; the block does
// not serialise writers.
class IKtMemBlock : public IKtUnknown
{
public:
    struct SKtLockMemory
    {
        unsigned char* data; // first byte of the block
        unsigned int size;   // block size in bytes
    };

    // Fills lock with the block's memory; true on success. Pair with UnLockMemory.
    virtual bool LockMemory(SKtLockMemory& lock) = 0;
    // Ends one lock; the memory stays valid while the block is referenced.
    virtual void UnLockMemory() = 0;
};

// Hands out memory blocks by size; a released block goes back to its size class.
// Thread safety: any thread.
class IKtRandomMemBlockPool : public IKtUnknown
{
public:
    // On true *out holds one new reference to a block of exactly size bytes (0 allowed).
    // False, and *out untouched, above 256 MiB or when memory runs out.
    virtual bool GetMemBlock(unsigned int size, IKtMemBlock** out) = 0;
};

// Creates a memory block pool. Caller owns the reference.
KT_EXTERN_C bool KtCreateMemBlockPool(IKtRandomMemBlockPool** out);

// Pixel formats of a surface.
enum EKtSurfaceFormat
{
    eSurfaceGray8 = 1, // one byte per pixel
    eSurfaceRGB24 = 3  // three bytes per pixel, R, G, B
};

// An image: width x height pixels, rows stride bytes apart, placed at an origin.
// Thread safety: immutable once handed out, except through its owner.
class IKtSurface : public IKtUnknown
{
public:
    virtual unsigned int GetWidth() = 0;
    virtual unsigned int GetHeight() = 0;
    // Bytes from one row to the next.
    virtual unsigned int GetStride() = 0;
    virtual EKtSurfaceFormat GetFormat() = 0;
    // First byte of the top row; valid while the surface is referenced.
    virtual unsigned char* GetData() = 0;
    // Where the image was placed in the full camera frame.
    virtual SKtNL2DPoint GetOrigin() = 0;
    virtual void SetOrigin(const SKtNL2DPoint& origin) = 0;
};

// Hands out surfaces and recycles the surface objects and their pixel buffers. Thread safety: any thread.
class IKtSurfacePool : public IKtUnknown
{
public:
    // On true *out holds one new reference to a zero-origin surface of that size and
    // format; its pixels are not cleared and its rows are packed (stride = width x bytes
    // per pixel). False for a zero width or height, one above 16384, more than 256 MiB
    // of pixels, or an unknown format.
    virtual bool GetSurface(unsigned int width, unsigned int height, EKtSurfaceFormat format,
                            IKtSurface** out) = 0;
};

// Creates a surface pool. Caller owns the reference.
KT_EXTERN_C bool KtCreateSurfacePool(IKtSurfacePool** out);

namespace KtImageUtils
{
// Decodes JPEG or PNG bytes into a new surface placed at origin (grey stays grey,
// colour becomes RGB, PNG alpha is dropped); *out gets one reference. False, and *out
// untouched, for bytes that are neither, fail to decode (corrupt, truncated) or declare
// a width or height above 16384.
KT_API bool CompressData2Surface(unsigned char* data, unsigned int length, const SKtNL2DPoint& origin,
                                 IKtSurfacePool* pool, IKtSurface** out);
// Places source at its origin in a new frame of the given resolution and the source's
// format (other pixels 0, what falls outside is cut off); *out gets one reference.
KT_API bool FillImage(IKtSurface* source, IKtSurfacePool* pool, const SKtVideoResolution& resolution,
                      IKtSurface** out);
// Writes the surface as PNG to path; with a resolution it is first placed in a frame of
// that size. True when the file was written.
KT_API bool SaveImage(const char* path, IKtSurface* surface, SKtVideoResolution* resolution);
// Encodes a surface as JPEG of the given quality (1-100) into a new buffer at *out of
// *length bytes; true on success. Release the buffer with FreeEncoded.
KT_API bool EncodeJpeg(IKtSurface* surface, int quality, unsigned char** out, unsigned long* length);
// Frees a buffer returned by EncodeJpeg.
KT_API void FreeEncoded(unsigned char* buffer);
}

// A growable byte stream: a writer that owns its bytes, or a reader over given bytes.
// Thread safety: one thread at a time.
class KT_API CKtMemFile
{
public:
    // An empty writer with the given starting capacity.
    explicit CKtMemFile(unsigned int capacity);
    // A reader over length bytes at data (not owned; must outlive the reader).
    CKtMemFile(unsigned char* data, unsigned int length);
    ~CKtMemFile();

    // Mode 5 for writers, 2 for readers; rewinds the read position. A writer also works
    // without Open. True.
    bool Open(unsigned int mode);
    // Appends length bytes (they may be the stream's own); false when the stream is a
    // reader, data is null, the stream would pass 4 GiB, or memory runs out (nothing is
    // appended then).
    bool Write(const unsigned char* data, unsigned int length);
    // Copies count bytes from the read position and advances; when fewer remain it
    // copies nothing, sets count to 0 and returns false.
    bool Read(unsigned char* data, unsigned int& count);
    // Pointer to the byte at offset; offset == GetFileSize() gives the end, null beyond it
    // or while a writer holds no buffer.
    unsigned char* GetBuffer(unsigned int offset);
    // Bytes held.
    unsigned int GetFileSize() const;
    // Read position.
    unsigned int GetPos() const;
    // Empties the stream for reuse (keeps capacity) and rewinds.
    void Clear();

    // Appends the value's bytes in host order.
    template <typename T>
    CKtMemFile& operator<<(const T& value)
    {
        Write(reinterpret_cast<const unsigned char*>(&value), sizeof(T));
        return *this;
    }
    // Reads sizeof(T) bytes into value; a short read leaves value untouched.
    template <typename T>
    CKtMemFile& operator>>(T& value)
    {
        unsigned int count = sizeof(T);
        Read(reinterpret_cast<unsigned char*>(&value), count);
        return *this;
    }

private:
    CKtMemFile(const CKtMemFile&);
    CKtMemFile& operator=(const CKtMemFile&);
    bool Reserve(unsigned int extra);

    unsigned char* m_data;   // owned by writers, borrowed by readers
    unsigned int m_size;     // bytes held
    unsigned int m_capacity; // bytes allocated (writers)
    unsigned int m_pos;      // read position
    bool m_owned;
};

#endif

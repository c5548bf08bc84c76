#include "platform/dos/dos_errors.h"

#include <cerrno>

#include "platform/dos/dos.h"

namespace qz::dos {

std::uint8_t dos_error_from_errno(int native_errno, NativeOperation operation) {
    switch (native_errno) {
        case 0: return kOk;
        case ENOENT: return kFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return kPathNotFound;
        case EMFILE:
        case ENFILE: return kTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ENOTEMPTY:
        case ETXTBSY:
        case EBUSY: return kAccessDenied;
        case EEXIST: return kFileExists;
        case EBADF: return kInvalidHandle;
        case ENOMEM: return kInsufficientMemory;
        case EXDEV: return kNotSameDevice;
        case EAGAIN: return kLockViolation;
        case ENOLCK: return kSharingBufferExceeded;  // the host's lock table is full
        case EINVAL: return kInvalidParameter;
        case EROFS: return kWriteProtected;
        case ENXIO:
        case ENODEV:
        case ENOMEDIUM: return kDriveNotReady;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return kWriteFault;
        case EIO:
            return operation == NativeOperation::kRead    ? kReadFault
                   : operation == NativeOperation::kWrite ? kWriteFault
                                                        : kGeneralFailure;
        default: return kGeneralFailure;
    }
}

}  // namespace qz::dos

// The one table of the core's error names. Inside the core an operation returns
// std::expected<T, Error>; at a boundary the name becomes an envelope message.
// Each module adds its names to TOVRA_ERRORS; the order carries no meaning.
#pragma once

#include <expected>
#include <string_view>

#define TOVRA_ERRORS(X)                                                                                                \
    X(OutOfMemory)                                                                                                     \
    X(Internal)                                                                                                        \
    X(Truncated)                                                                                                       \
    X(BadFormat)                                                                                                       \
    X(BadEnvelope)                                                                                                     \
    X(BadJson)                                                                                                         \
    X(TooDeep)                                                                                                         \
    X(ResourceTooLarge)                                                                                                \
    X(InvalidUtf8)                                                                                                     \
    X(DuplicateMember)                                                                                                 \
    X(NotFoundTovra)                                                                                                   \
    X(NotFoundField)                                                                                                   \
    X(ValidationManifest)                                                                                              \
    X(FeatureNotAvailable)                                                                                             \
    X(Closed)                                                                                                          \
    X(Full)                                                                                                            \
    X(NoHome)                                                                                                          \
    X(AccessDenied)                                                                                                    \
    X(FileNotFound)                                                                                                    \
    X(NotDir)                                                                                                          \
    X(IoError)                                                                                                         \
    X(StreamTooLong)                                                                                                   \
    X(SpawnFailed)                                                                                                     \
    X(ThreadSpawnFailed)                                                                                               \
    X(EvalFailed)                                                                                                      \
    X(NotFoundScripts)                                                                                                 \
    X(ScriptTimeout)                                                                                                   \
    X(Eval)                                                                                                            \
    X(RuntimeInit)                                                                                                     \
    X(ContextInit)                                                                                                     \
    X(PrepareFailed)                                                                                                   \
    X(OpenFailed)                                                                                                      \
    X(ExecFailed)                                                                                                      \
    X(BindFailed)                                                                                                      \
    X(Constraint)                                                                                                      \
    X(ValidationRecord)                                                                                                \
    X(ValidationQuery)                                                                                                 \
    X(NotFoundRecord)                                                                                                  \
    X(NotFoundCollection)                                                                                              \
    X(ConflictDuplicateId)                                                                                             \
    X(ConflictStaleUpdate)                                                                                             \
    X(StepFailed)                                                                                                      \
    X(NoSession)                                                                                                       \
    X(ValidationUi)                                                                                                    \
    X(UnknownDirective)                                                                                                \
    X(BadDirectivePayload)                                                                                             \
    X(PointerError)                                                                                                    \
    X(NotFoundPlugin)                                                                                                  \
    X(PluginVersionUnsatisfied)                                                                                        \
    X(PermissionDenied)                                                                                                \
    X(PermissionUnknown)                                                                                               \
    X(ResourceTooDeep)                                                                                                 \
    X(Invalid)                                                                                                         \
    X(BadGzipHeader)                                                                                                   \
    X(WrongGzipChecksum)                                                                                               \
    X(WrongGzipSize)                                                                                                   \
    X(BadDeflateData)                                                                                                  \
    X(UnexpectedEndOfStream)                                                                                           \
    X(TarHeader)                                                                                                       \
    X(TarHeaderChksum)                                                                                                 \
    X(TarUnsupportedHeader)                                                                                            \
    X(TarInsufficientBuffer)                                                                                           \
    X(MissingManifest)                                                                                                 \
    X(MissingUi)                                                                                                       \
    X(SyntaxError)                                                                                                     \
    X(DuplicateField)                                                                                                  \
    X(UnsafePath)                                                                                                      \
    X(DuplicateEntry)                                                                                                  \
    X(InvalidUrl)                                                                                                      \
    X(InsecureUrl)                                                                                                     \
    X(HttpNotFound)                                                                                                    \
    X(HttpServerError)                                                                                                 \
    X(HttpStatus)                                                                                                      \
    X(HttpError)                                                                                                       \
    X(HttpTimeout)                                                                                                     \
    X(ConnectionFailed)                                                                                                \
    X(TlsFailure)                                                                                                      \
    X(NetworkError)                                                                                                    \
    X(BadMeta)                                                                                                         \
    X(VersionNotFound)                                                                                                 \
    X(UnsupportedPlatform)                                                                                             \
    X(Sha256Mismatch)                                                                                                  \
    X(Sha256Missing)                                                                                                   \
    X(ValidationPatch)                                                                                                 \
    X(ConflictSchemaRevision)                                                                                          \
    X(MigrationDestructiveNotAllowed)                                                                                  \
    X(ConflictDuplicate)                                                                                               \
    X(UnsupportedOp)                                                                                                   \
    X(PluginDispatch)                                                                                                  \
    X(PluginAlreadyRegistered)                                                                                         \
    X(MkdirFailed)                                                                                                     \
    X(PathTooLong)                                                                                                     \
    X(BrokenPipe)                                                                                                      \
    X(HandshakeFraming)                                                                                                \
    X(HandshakeReadFailed)                                                                                             \
    X(HandshakeWriteFailed)                                                                                            \
    X(HandshakeBadJson)                                                                                                \
    X(HandshakeProtocolMismatch)                                                                                       \
    X(SpawnTimeout)                                                                                                    \
    X(ReaderDead)                                                                                                      \
    X(DispatchWriteFailed)                                                                                             \
    X(DispatchReadFailed)                                                                                              \
    X(DispatchBadJson)                                                                                                 \
    X(DispatchIdMismatch)                                                                                              \
    X(DispatchTimeout)                                                                                                 \
    X(PluginError)                                                                                                     \
    X(SystemResources)                                                                                                 \
    X(EngineInit)                                                                                                      \
    X(Parse)                                                                                                           \
    X(Instantiate)                                                                                                     \
    X(MemoryNotFound)                                                                                                  \
    X(AbiMissingExport)                                                                                                \
    X(OutOfFuel)                                                                                                       \
    X(Trap)                                                                                                            \
    X(BadResult)

namespace tovra {

enum class Error : unsigned short {
#define TOVRA_ERROR_ENUM(name) name,
    TOVRA_ERRORS(TOVRA_ERROR_ENUM)
#undef TOVRA_ERROR_ENUM
};

// The CamelCase name, e.g. "NotFoundTovra"; never empty.
std::string_view errorName(Error e);

template <class T> using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected(e); }

} // namespace tovra

// Propagates the error of an expression of type Result<T> and yields its value otherwise.
#define TRY(expr)                                                                                                      \
    ({                                                                                                                 \
        auto &&tovra_try_result_ = (expr);                                                                             \
        if (!tovra_try_result_)                                                                                        \
            return std::unexpected(tovra_try_result_.error());                                                        \
        std::move(tovra_try_result_).value();                                                                          \
    })

// The same for a Status (no value).
#define TRY_STATUS(expr)                                                                                               \
    do {                                                                                                               \
        auto &&tovra_try_status_ = (expr);                                                                             \
        if (!tovra_try_status_)                                                                                        \
            return std::unexpected(tovra_try_status_.error());                                                        \
    } while (0)

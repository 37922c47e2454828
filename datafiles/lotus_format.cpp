// The Lotus file type of FileImport and FileExport (not built yet: every call ends as an internal status).
#include "file_format.h"

namespace tessarin {

namespace {

class LotusFormat final : public FileFormat {
 public:
  Outcome ReadColumnNames(ImportContext& context, bool*) override { return Missing(context); }
  Outcome ReadRows(ImportContext& context) override { return Missing(context); }
  Outcome WriteColumns(ExportContext&) override { return Outcome::UnknownType; }

 private:
  static Outcome Missing(ImportContext& context) {
    context.SetInternal(99);
    return Outcome::Internal;
  }
};

}  // namespace

std::unique_ptr<FileFormat> MakeLotusFormat() { return std::make_unique<LotusFormat>(); }

}  // namespace tessarin

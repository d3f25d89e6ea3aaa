// The foundation library; its concerns each have their own files.
namespace noravik::foundation {}

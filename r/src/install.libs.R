# Installs the package's shared object together with the host library it links and the plug-in
# that the host library loads, so that all three are found relative to one another.
files <- c(paste0("lotpick", SHLIB_EXT), "libzelhost.so", "lotpick.zelmod")
dest <- file.path(R_PACKAGE_DIR, paste0("libs", R_ARCH))
dir.create(dest, recursive = TRUE, showWarnings = FALSE)
stopifnot(file.copy(files, dest, overwrite = TRUE))

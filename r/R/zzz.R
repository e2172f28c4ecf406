.onLoad <- function(libname, pkgname) {
  # The plug-in lies beside the package's shared object, where install.libs.R put it.
  libs <- dirname(getLoadedDLLs()[[pkgname]][["path"]])
  failure <- .lotpick_load(file.path(libs, "lotpick.zelmod"))
  if (!is.null(failure)) {
    stop_failure(failure, NULL)
  }
}

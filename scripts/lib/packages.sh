# Debian packages that building and testing lotpick need, and a function that installs the
# missing ones. Sourced by the scripts beside it.

# What building and running the command needs (scripts/lotpick); libcsv-dev reads CSV files, the
# keys method draws with Random123's Philox (librandom123-dev) on TBB's threads (libtbb-dev).
LOTPICK_COMMAND_PACKAGES=(cmake g++ make libboost-dev libcsv-dev librandom123-dev libtbb-dev)
# The man page is made from --help by help2man; its test renders it with man.
LOTPICK_COMMAND_PACKAGES+=(help2man man-db)
# What building and using the Python package needs (scripts/python): pybind11 for Debian's own
# python3, and numpy for it.
LOTPICK_PYTHON_PACKAGES=("${LOTPICK_COMMAND_PACKAGES[@]}" pybind11-dev python3-dev python3-numpy)
# What building and running the whole test suite needs (scripts/test); the package's tests run
# under Debian's pytest, and lotpick.dask's on a cluster of Debian's Dask.
LOTPICK_PACKAGES=("${LOTPICK_PYTHON_PACKAGES[@]}" libgtest-dev libgmock-dev valgrind python3-pytest
                  python3-dask python3-distributed)
# The package's tests of weights in pandas' nullable dtypes.
LOTPICK_PACKAGES+=(python3-pandas)
# What building the package with pip or as a wheel needs: Debian's own PEP 517 front ends and
# setuptools, and venv for the test that installs the wheel.
LOTPICK_WHEEL_PACKAGES=(python3-build python3-setuptools python3-wheel python3-pip python3-venv)
LOTPICK_PACKAGES+=("${LOTPICK_WHEEL_PACKAGES[@]}")
# What building, checking and testing the R package needs (scripts/R): R's headers and compilers,
# Rcpp, testthat, codetools, which R CMD check reads the code with, roxygen2, which writes the
# help pages from the code's comments (its test checks that they are up to date), and dplyr, whose
# grouped data frames the tests and bench/r_groups.R draw from (the package needs it not).
LOTPICK_R_ONLY_PACKAGES=(r-base-dev r-cran-rcpp r-cran-testthat r-cran-codetools r-cran-roxygen2
                         r-cran-dplyr)
LOTPICK_R_PACKAGES=("${LOTPICK_COMMAND_PACKAGES[@]}" "${LOTPICK_R_ONLY_PACKAGES[@]}")
LOTPICK_PACKAGES+=("${LOTPICK_R_ONLY_PACKAGES[@]}")

# Installs whatever of the packages given (default: LOTPICK_PACKAGES) is missing. As root it runs
# apt-get; otherwise it prints the command to run and fails.
lotpick_ensure_packages() {
  local wanted=("$@")
  [ ${#wanted[@]} -gt 0 ] || wanted=("${LOTPICK_PACKAGES[@]}")
  local missing=()
  local pkg
  for pkg in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "lotpick needs these Debian packages: ${missing[*]}" >&2
    echo "install them with: sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
  echo "installing ${missing[*]}" >&2
  apt-get update -qq >&2
  # Without the recommended packages: Dask's alone would add hundreds of megabytes that nothing
  # here uses, R's every recommended R package and testthat's a few hundred MB more.
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

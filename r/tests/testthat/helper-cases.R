# Reading the front ends' tables of cases (tests/cases/ in the clone, each header saying how):
# lines starting with # are comments, the first other line names the tab-separated columns.
read_cases <- function(file) {
  lines <- readLines(file)
  utils::read.delim(
    text = lines[!startsWith(lines, "#")], sep = "\t", quote = "", comment.char = "",
    colClasses = "character", na.strings = character(0)
  )
}

// The functions of libxlsxwriter that the spreadsheet export calls, from the
// library opened at the first export (LazyLibrary.h).

#include "data/engines/LazyLibrary.h"

#include <xlsxwriter.h>

#ifndef CORVAN_XLSXWRITER_SONAME
#define CORVAN_XLSXWRITER_SONAME "libxlsxwriter.so.4"
#endif

#define XLSX_FUNCTION(result, name, parameters, arguments)                                                \
    CORVAN_LAZY_FUNCTION(CORVAN_XLSXWRITER_SONAME, result, name, parameters, arguments)

XLSX_FUNCTION(char *, lxw_strerror, (lxw_error error_num), (error_num))
XLSX_FUNCTION(lxw_workbook *, workbook_new_opt, (const char *filename, lxw_workbook_options *options),
              (filename, options))
XLSX_FUNCTION(lxw_format *, workbook_add_format, (lxw_workbook * workbook), (workbook))
XLSX_FUNCTION(void, format_set_num_format, (lxw_format * format, const char *num_format), (format, num_format))
XLSX_FUNCTION(void, lxw_workbook_free, (lxw_workbook * workbook), (workbook))
XLSX_FUNCTION(lxw_worksheet *, workbook_add_worksheet, (lxw_workbook * workbook, const char *sheetname),
              (workbook, sheetname))
XLSX_FUNCTION(lxw_error, worksheet_write_datetime,
              (lxw_worksheet * worksheet, lxw_row_t row, lxw_col_t col, lxw_datetime *datetime, lxw_format *format),
              (worksheet, row, col, datetime, format))
XLSX_FUNCTION(lxw_error, worksheet_write_number,
              (lxw_worksheet * worksheet, lxw_row_t row, lxw_col_t col, double number, lxw_format *format),
              (worksheet, row, col, number, format))
XLSX_FUNCTION(lxw_error, worksheet_write_string,
              (lxw_worksheet * worksheet, lxw_row_t row, lxw_col_t col, const char *string, lxw_format *format),
              (worksheet, row, col, string, format))
XLSX_FUNCTION(lxw_error, workbook_close, (lxw_workbook * workbook), (workbook))

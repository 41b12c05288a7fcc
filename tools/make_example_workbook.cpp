// Writes the example workbook shipped with the README (examples/prices.xlsx):
// a small price list with a shared formula, SUM, IF, VLOOKUP, a defined name
// and a date. Each formula carries the result the engine computes for it,
// as a host program would have saved it.
//
//     make_example_workbook examples/prices.xlsx

#include <cstdio>
#include <string>

#include "compiler/xlsx_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_example_workbook FILE.xlsx\n");
        return 2;
    }
    using vornix::XlsxValue;
    vornix::XlsxBuilder book;
    const size_t sheet = book.add_sheet("Prices");
    book.set_text(sheet, "A1", "Item");
    book.set_text(sheet, "B1", "Quantity");
    book.set_text(sheet, "C1", "Unit price");
    book.set_text(sheet, "D1", "Total");

    const char* items[] = {"Apples", "Pears", "Plums"};
    const double quantities[] = {12, 7, 30};
    const double prices[] = {0.45, 0.6, 0.25};
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
        const std::string row = std::to_string(i + 2);
        book.set_text(sheet, "A" + row, items[i]);
        book.set_number(sheet, "B" + row, quantities[i]);
        book.set_number(sheet, "C" + row, prices[i]);
        const double total = quantities[i] * prices[i];
        sum += total;
        // One shared formula over D2:D4, as the host writes a filled column.
        if (i == 0) {
            book.set_shared_master(sheet, "D2", "D2:D4", 0, "B2*C2", XlsxValue::of(total));
        } else {
            book.set_shared_member(sheet, "D" + row, 0, XlsxValue::of(total));
        }
    }
    book.set_text(sheet, "A5", "Sum");
    book.set_formula(sheet, "D5", "SUM(D2:D4)", XlsxValue::of(sum));

    const double rate = 0.1;
    book.set_text(sheet, "A6", "Discount");
    book.set_text(sheet, "C6", "over 15");
    const double discount = sum > 15 ? sum * rate : 0;
    book.set_formula(sheet, "D6", "IF(D5>15,D5*Rate,0)", XlsxValue::of(discount));
    book.set_text(sheet, "A7", "To pay");
    book.set_formula(sheet, "D7", "D5-D6", XlsxValue::of(sum - discount));

    book.set_text(sheet, "A9", "Price of");
    book.set_text(sheet, "B9", "Pears");
    book.set_formula(sheet, "D9", "VLOOKUP(B9,A2:C4,3,FALSE)", XlsxValue::of(prices[1]));

    // Dates are day numbers: 45306 is 15 January 2024.
    const double ordered = 45306;
    book.set_text(sheet, "A11", "Ordered on");
    book.set_number(sheet, "B11", ordered);
    book.set_text(sheet, "A12", "Delivered by");
    book.set_formula(sheet, "B12", "B11+14", XlsxValue::of(ordered + 14));

    book.set_text(sheet, "A14", "Discount rate");
    book.set_number(sheet, "B14", rate);
    book.define_name("Rate", "Prices!$B$14");

    std::string error;
    if (!book.save(argv[1], error)) {
        std::fprintf(stderr, "make_example_workbook: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

/* Writes placeable.wmf and bare.wmf with libUEMF, an independent WMF writer,
   as foreign fixtures. Build and run by hand (not part of the build):
     gcc -o /tmp/make_wmf_fixtures make_wmf_fixtures.c -luemf && /tmp/make_wmf_fixtures */
#include <stdio.h>
#include <stdlib.h>
#include <uwmf.h>

/* Draws one small picture into two metafiles, one with a placeable header and one without, so that
   both forms hold the same drawing. For each file, write opens the track and handle table, appends
   the header and window mapping, has picture add the drawing records, then finishes and frees.
   Records play back in the order appended, so each object is created and selected before the
   shapes that use it. */
static void picture(WMFTRACK *wt, WMFHANDLES *wht) {
  uint32_t brush = 0, pen = 0, back = 0, none = 0;
  /* A light background over the whole window, as frame material has. */
  U_WLOGBRUSH lbg = U_WLOGBRUSH_set(U_BS_SOLID, U_RGB(224, 224, 200), U_HS_HORIZONTAL);
  /* The final 1 makes wmf_append free the record once it is stored, so the constructor's result
     needs no variable. */
  wmf_append((U_METARECORD *)wcreatebrushindirect_set(&back, wht, lbg), wt, 1);
  wmf_append((U_METARECORD *)wselectobject_set(back, wht), wt, 1);
  U_PEN unone = U_PEN_set(U_PS_NULL, 0, U_RGB(0, 0, 0));
  wmf_append((U_METARECORD *)wcreatepenindirect_set(&none, wht, unone), wt, 1);
  /* With the null pen the background gets no outline. */
  wmf_append((U_METARECORD *)wselectobject_set(none, wht), wt, 1);
  wmf_append((U_METARECORD *)U_WMRRECTANGLE_set(U_RECT16_set(point16_set(0, 0), point16_set(384, 288))), wt, 1);
  U_WLOGBRUSH lb = U_WLOGBRUSH_set(U_BS_SOLID, U_RGB(0, 0, 255), U_HS_HORIZONTAL);
  wmf_append((U_METARECORD *)wcreatebrushindirect_set(&brush, wht, lb), wt, 1);
  wmf_append((U_METARECORD *)wselectobject_set(brush, wht), wt, 1);
  U_PEN up = U_PEN_set(U_PS_SOLID, 1, U_RGB(255, 0, 0));
  wmf_append((U_METARECORD *)wcreatepenindirect_set(&pen, wht, up), wt, 1);
  wmf_append((U_METARECORD *)wselectobject_set(pen, wht), wt, 1);
  /* The blue brush and red pen stay selected from here on, so the triangle is filled and outlined
     alike and the line is red. */
  wmf_append((U_METARECORD *)U_WMRRECTANGLE_set(U_RECT16_set(point16_set(20, 20), point16_set(180, 140))), wt, 1);
  U_POINT16 tri[3] = {{200, 240}, {360, 40}, {340, 260}};
  wmf_append((U_METARECORD *)U_WMRPOLYGON_set(3, tri), wt, 1);
  wmf_append((U_METARECORD *)U_WMRMOVETO_set(point16_set(10, 10)), wt, 1);
  wmf_append((U_METARECORD *)U_WMRLINETO_set(point16_set(370, 280)), wt, 1);
  wmf_append((U_METARECORD *)wdeleteobject_set(&brush, wht), wt, 1);
  wmf_append((U_METARECORD *)wdeleteobject_set(&pen, wht), wt, 1);
  wmf_append((U_METARECORD *)wdeleteobject_set(&back, wht), wt, 1);
  wmf_append((U_METARECORD *)wdeleteobject_set(&none, wht), wt, 1);
  wmf_append((U_METARECORD *)U_WMREOF_set(), wt, 1);
}

static void write(const char *name, int placeable) {
  WMFTRACK *wt = NULL;
  WMFHANDLES *wht = NULL;
  wmf_start(name, 1000000, 250000, &wt);
  wmf_htable_create(128, 128, &wht);
  U_PAIRF size = {4.0f, 3.0f}; /* inches */
  /* At 96 units per inch, 4 x 3 inches make 384 x 288 units, the window extent set below; change
     them together. */
  wmf_header_append((U_METARECORD *)U_WMRHEADER_set(placeable ? &size : NULL, 96), wt, 1);
  wmf_append((U_METARECORD *)U_WMRSETWINDOWORG_set(point16_set(0, 0)), wt, 1);
  wmf_append((U_METARECORD *)U_WMRSETWINDOWEXT_set(point16_set(384, 288)), wt, 1);
  picture(wt, wht);
  wmf_finish(wt);
  wmf_free(&wt);
  wmf_htable_free(&wht);
}

int main(void) {
  write("placeable.wmf", 1);
  write("bare.wmf", 0);
  return 0;
}

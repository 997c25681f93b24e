/* Writes records.wmf, blits.wmf and records.emf with libUEMF, an
   independent writer, as foreign fixtures for the records beyond plain
   shapes: in records.wmf the mapping mode, the viewport and a region object
   filled and framed; in blits.wmf the old block transfers with and without
   a bitmap; in records.emf angle arcs, poly-draw, a region filled and
   framed and a parallelogram blit. Build and run by hand (not part of the
   build):
     gcc -o /tmp/make_record_fixtures make_record_fixtures.c -luemf && /tmp/make_record_fixtures */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uemf.h>
#include <uwmf.h>

/* A record written word by word: libUEMF writes a viewport extent with the
   window extent's function number and leaves the high word of the object
   count out of a region, which other readers refuse. */
static void raw(WMFTRACK *wt, uint16_t func, const uint16_t *params, int n) {
  uint16_t *rec = malloc(2 * (3 + n));
  rec[0] = (uint16_t)(3 + n);
  rec[1] = 0;
  rec[2] = func;
  memcpy(rec + 3, params, 2 * n);
  wmf_append((U_METARECORD *)rec, wt, 1);
}

static void wmf(void) {
  WMFTRACK *wt = NULL;
  WMFHANDLES *wht = NULL;
  uint32_t back = 0, red = 0, blue = 0, none = 0, rgn = 0;
  wmf_start("records.wmf", 1000000, 250000, &wt);
  wmf_htable_create(128, 128, &wht);
  U_PAIRF size = {4.0f, 3.0f}; /* inches: 384 x 288 pixels */
  wmf_header_append((U_METARECORD *)U_WMRHEADER_set(&size, 1440), wt, 1);
  wmf_append((U_METARECORD *)U_WMRSETMAPMODE_set(U_MM_ANISOTROPIC), wt, 1);
  wmf_append((U_METARECORD *)U_WMRSETWINDOWORG_set(point16_set(0, 0)), wt, 1);
  wmf_append((U_METARECORD *)U_WMRSETWINDOWEXT_set(point16_set(5760, 4320)), wt, 1);
  wmf_append((U_METARECORD *)U_WMRSETVIEWPORTORG_set(point16_set(0, 0)), wt, 1);
  const uint16_t vpext[2] = {288, 384};
  raw(wt, 0x020E, vpext, 2);
  /* A light background over the whole window. */
  wmf_append((U_METARECORD *)wcreatebrushindirect_set(&back, wht, U_WLOGBRUSH_set(U_BS_SOLID, U_RGB(224, 224, 200), 0)), wt, 1);
  wmf_append((U_METARECORD *)wselectobject_set(back, wht), wt, 1);
  wmf_append((U_METARECORD *)wcreatepenindirect_set(&none, wht, U_PEN_set(U_PS_NULL, 0, U_RGB(0, 0, 0))), wt, 1);
  wmf_append((U_METARECORD *)wselectobject_set(none, wht), wt, 1);
  wmf_append((U_METARECORD *)U_WMRRECTANGLE_set(U_RECT16_set(point16_set(0, 0), point16_set(5761, 4321))), wt, 1);
  wmf_append((U_METARECORD *)wcreatebrushindirect_set(&red, wht, U_WLOGBRUSH_set(U_BS_SOLID, U_RGB(200, 0, 0), 0)), wt, 1);
  wmf_append((U_METARECORD *)wcreatebrushindirect_set(&blue, wht, U_WLOGBRUSH_set(U_BS_SOLID, U_RGB(0, 0, 200), 0)), wt, 1);
  /* A region of two bands, in logical units: filled red, framed blue. */
  const uint16_t region[] = {0, 6, 0, 0, 52, 2, 4, 300, 300, 3000, 2700,
                             4, 300, 1500, 300, 1800, 2400, 3000, 4,
                             2, 1500, 2700, 900, 2700, 2};
  /* libUEMF takes the slot; the record written is ours. */
  uint16_t scans[1] = {0};
  U_REGION *r = U_REGION_set(20, 0, 0, U_RECT16_set(point16_set(0, 0), point16_set(0, 0)), scans);
  free(wcreateregion_set(&rgn, wht, r));
  free(r);
  raw(wt, 0x06FF, region, (int)(sizeof(region) / 2));
  wmf_append((U_METARECORD *)U_WMRFILLREGION_set((uint16_t)rgn, (uint16_t)red), wt, 1);
  wmf_append((U_METARECORD *)U_WMRFRAMEREGION_set((uint16_t)rgn, (uint16_t)blue, 15, 15), wt, 1);
  wmf_append((U_METARECORD *)U_WMREOF_set(), wt, 1);
  wmf_finish(wt);
  wmf_free(&wt);
  wmf_htable_free(&wht);
}

/* blits.wmf: a bare metafile of 200 x 100 units with the old block
   transfers: pattern fills without a bitmap, and a monochrome bitmap drawn
   in the text and background colours. */
static void blits(void) {
  WMFTRACK *wt = NULL;
  WMFHANDLES *wht = NULL;
  uint32_t blue = 0, red = 0;
  wmf_start("blits.wmf", 1000000, 250000, &wt);
  wmf_htable_create(128, 128, &wht);
  wmf_header_append((U_METARECORD *)U_WMRHEADER_set(NULL, 96), wt, 1);
  wmf_append((U_METARECORD *)U_WMRSETWINDOWORG_set(point16_set(0, 0)), wt, 1);
  wmf_append((U_METARECORD *)U_WMRSETWINDOWEXT_set(point16_set(200, 100)), wt, 1);
  wmf_append((U_METARECORD *)wcreatebrushindirect_set(&blue, wht, U_WLOGBRUSH_set(U_BS_SOLID, U_RGB(0, 0, 200), 0)), wt, 1);
  wmf_append((U_METARECORD *)wcreatebrushindirect_set(&red, wht, U_WLOGBRUSH_set(U_BS_SOLID, U_RGB(200, 0, 0), 0)), wt, 1);
  wmf_append((U_METARECORD *)wselectobject_set(blue, wht), wt, 1);
  wmf_append((U_METARECORD *)U_WMRBITBLT_set(point16_set(10, 10), point16_set(80, 40), point16_set(0, 0), U_PATCOPY, NULL), wt, 1);
  wmf_append((U_METARECORD *)wselectobject_set(red, wht), wt, 1);
  wmf_append((U_METARECORD *)U_WMRSTRETCHBLT_set(point16_set(10, 55), point16_set(80, 40), point16_set(0, 0), point16_set(1, 1),
                                                 U_PATCOPY, NULL), wt, 1);
  /* 16 x 2 pixels: the left half of each row 0 bits, the right half 1 bits. */
  wmf_append((U_METARECORD *)U_WMRSETTEXTCOLOR_set(U_RGB(0, 160, 0)), wt, 1);
  wmf_append((U_METARECORD *)U_WMRSETBKCOLOR_set(U_RGB(250, 250, 0)), wt, 1);
  const char bits[4] = {0x00, (char)0xFF, 0x00, (char)0xFF};
  U_BITMAP16 *bm = U_BITMAP16_set(0, 16, 2, 2, 1, bits);
  wmf_append((U_METARECORD *)U_WMRSTRETCHBLT_set(point16_set(100, 10), point16_set(80, 80), point16_set(0, 0), point16_set(16, 2),
                                                 U_SRCCOPY, bm), wt, 1);
  free(bm);
  wmf_append((U_METARECORD *)U_WMREOF_set(), wt, 1);
  wmf_finish(wt);
  wmf_free(&wt);
  wmf_htable_free(&wht);
}

static void emf(void) {
  EMFTRACK *et = NULL;
  EMFHANDLES *eht = NULL;
  uint32_t back = 0, green = 0, pen = 0, navy = 0;
  U_RECTL bounds, frame;
  emf_start("records.emf", 1000000, 250000, &et);
  emf_htable_create(128, 128, &eht);
  drawing_size(102, 76, 3.7795276f, &bounds, &frame); /* 102 x 76 mm at 96 dpi */
  uint16_t *desc = U_Utf8ToUtf16le("fixture\1records\1", 0, NULL);
  int n = 0;
  while (desc[n]) { if (desc[n] == 1) desc[n] = 0; ++n; }
  emf_append((U_ENHMETARECORD *)U_EMRHEADER_set(bounds, frame, NULL, n + 1, desc, sizel_set(1920, 1080),
                                                sizel_set(508, 286), 0), et, 1);
  free(desc);
  emf_append((U_ENHMETARECORD *)createbrushindirect_set(&back, eht, logbrush_set(U_BS_SOLID, U_RGB(224, 224, 200), 0)), et, 1);
  emf_append((U_ENHMETARECORD *)selectobject_set(back, eht), et, 1);
  emf_append((U_ENHMETARECORD *)selectobject_set(U_NULL_PEN, eht), et, 1);
  emf_append((U_ENHMETARECORD *)U_EMRRECTANGLE_set(rectl_set(pointl_set(0, 0), pointl_set(385, 288))), et, 1);
  U_LOGPEN lp = {U_PS_SOLID, {3, 0}, U_RGB(0, 0, 160)};
  emf_append((U_ENHMETARECORD *)createpen_set(&pen, eht, lp), et, 1);
  emf_append((U_ENHMETARECORD *)selectobject_set(pen, eht), et, 1);
  /* Angle arcs: a line in, a quarter and a three-quarter turn. */
  emf_append((U_ENHMETARECORD *)U_EMRMOVETOEX_set(pointl_set(20, 130)), et, 1);
  emf_append((U_ENHMETARECORD *)U_EMRANGLEARC_set(pointl_set(80, 70), 50, 0.0f, 90.0f), et, 1);
  emf_append((U_ENHMETARECORD *)U_EMRANGLEARC_set(pointl_set(80, 70), 30, 180.0f, 270.0f), et, 1);
  /* Poly-draw: a closed triangle and a closed Bezier loop. */
  /* (Written by hand: libUEMF miscounts the size of this record.) */
  {
    const int32_t pd[] = {170, 20, 250, 20, 210, 110, 270, 30, 370, 0, 370, 140, 270, 110, 330, 60};
    const uint8_t types[8] = {U_PT_MOVETO, U_PT_LINETO, U_PT_LINETO | U_PT_CLOSEFIGURE, U_PT_MOVETO, U_PT_BEZIERTO,
                              U_PT_BEZIERTO, U_PT_BEZIERTO | U_PT_CLOSEFIGURE, U_PT_LINETO};
    uint8_t *rec = calloc(1, 28 + 32 + 8);
    const uint32_t head[7] = {U_EMR_POLYDRAW16, 28 + 32 + 8, 170, 0, 370, 140, 8};
    memcpy(rec, head, 28);
    for (int i = 0; i < 16; ++i) {
      const int16_t v = (int16_t)pd[i];
      memcpy(rec + 28 + 2 * i, &v, 2);
    }
    memcpy(rec + 60, types, 8);
    emf_append((U_ENHMETARECORD *)rec, et, 1);
  }
  /* A region of two rectangles, filled green and framed. */
  emf_append((U_ENHMETARECORD *)createbrushindirect_set(&green, eht, logbrush_set(U_BS_SOLID, U_RGB(0, 150, 0), 0)), et, 1);
  U_RECTL rects[2] = {{20, 170, 140, 230}, {60, 230, 180, 270}};
  PU_RGNDATA rd = rgndata_set(rgndataheader_set(2, rectl_set(pointl_set(20, 170), pointl_set(180, 270))), rects);
  emf_append((U_ENHMETARECORD *)U_EMRFILLRGN_set(rectl_set(pointl_set(20, 170), pointl_set(180, 270)), green, rd), et, 1);
  emf_append((U_ENHMETARECORD *)createbrushindirect_set(&navy, eht, logbrush_set(U_BS_SOLID, U_RGB(0, 0, 160), 0)), et, 1);
  emf_append((U_ENHMETARECORD *)U_EMRFRAMERGN_set(rectl_set(pointl_set(20, 170), pointl_set(180, 270)), navy, sizel_set(4, 4), rd), et, 1);
  free(rd);
  /* A 4 x 4 picture (red, green, blue, yellow quarters) drawn onto a
     parallelogram. (libUEMF's mask blit loses the source pixels, so there
     is none here.) */
  uint32_t px[16];
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      px[y * 4 + x] = y < 2 ? (x < 2 ? 0xFF0000 : 0x00FF00) : (x < 2 ? 0x0000FF : 0xFFFF00);
  PU_BITMAPINFO bmi = bitmapinfo_set(bitmapinfoheader_set(4, -4, 1, 32, U_BI_RGB, 64, 3780, 3780, 0, 0), NULL);
  U_POINTL plg[3] = {{300, 170}, {370, 200}, {270, 240}};
  emf_append((U_ENHMETARECORD *)U_EMRPLGBLT_set(rectl_set(pointl_set(270, 170), pointl_set(370, 270)), plg, pointl_set(0, 0),
                                                pointl_set(4, 4), xform_set(1, 0, 0, 1, 0, 0), U_RGB(255, 255, 255), U_DIB_RGB_COLORS,
                                                pointl_set(0, 0), U_DIB_RGB_COLORS, bmi, 64, (char *)px, NULL, 0, NULL), et, 1);
  free(bmi);
  emf_append((U_ENHMETARECORD *)U_EMREOF_set(0, NULL, et), et, 1);
  emf_finish(et, eht);
  emf_free(&et);
  emf_htable_free(&eht);
}

int main(void) {
  wmf();
  blits();
  emf();
  return 0;
}

/* Runs of fields that records declare per letter or per state, kept contiguous so that
 * record code can index them from the first one. */
#ifndef INC_recFieldRuns_H
#define INC_recFieldRuns_H

#define REC_FIELDS_A_TO_L(decl) \
    decl(a) decl(b) decl(c) decl(d) decl(e) decl(f) decl(g) decl(h) decl(i) decl(j) decl(k) decl(l)

#define REC_FIELDS_A_TO_U(decl) \
    REC_FIELDS_A_TO_L(decl) decl(m) decl(n) decl(o) decl(p) decl(q) decl(r) decl(s) decl(t) decl(u)

#define REC_FIELDS_STATES(decl)                                                           \
    decl(zr) decl(on) decl(tw) decl(th) decl(fr) decl(fv) decl(sx) decl(sv) decl(ei) decl(ni) \
    decl(te) decl(el) decl(tv) decl(tt) decl(ft) decl(ff)

#define REC_NUM_STATES 16

/* ai and ao: raw offset and adjustment, then the linear conversion (LINR, ESLO, EOFF). */
#define REC_FIELDS_ANALOG_CONVERSION \
    epicsEnum16 linr;                \
    epicsFloat64 aoff;               \
    epicsFloat64 aslo;               \
    epicsFloat64 eslo;               \
    epicsFloat64 eoff;               \
    epicsUInt32 roff;

#endif /* INC_recFieldRuns_H */

/** \file
 * The three integer services: the lookup's returned word is the value itself,
 * not a record. Only the low 32 bits carry it. */
#ifndef HALVANE_PRODUCT_INFO_H
#define HALVANE_PRODUCT_INFO_H

/** The host's product and version word: bits 20-23 the major version, 16-19
 * the minor version, 4-15 the build, 0-3 the product code. 0 means the host
 * offers no modules its services, and the library does not start. */
#define SVC_PRODUCT_INFO "Product Info"
/** The host's system identifier word; the library keeps its low 28 bits. */
#define SVC_SYSTEM_ID "System ID"
/** The host's locale word, kept as given (the reference host: 1033). */
#define SVC_LOCALE_INFO "Locale Info"

#endif
